// 阿帆 drawn: a violet sphere or a bean, with the face of its mood.
import type { MascotMood } from "./lines";
import "./mascot.css";

export type MascotStyle = "sphere" | "bean";
export type MascotLook = MascotMood | "thinking";

export interface MascotFigureProps {
  figure: MascotStyle;
  look: MascotLook;
  size: number;
  hover?: boolean;
  bouncing?: boolean;
  /** Pupils' shift in drawing units, from `eyeOffset`. */
  eye?: { x: number; y: number };
}

const smile = (w: number, depth: number) => `M ${32 - w} 40 Q 32 ${40 + depth} ${32 + w} 40`;

function Eyes({ look, eye }: { look: MascotLook; eye: { x: number; y: number } }) {
  if (look === "happy")
    return (
      <g className="qb-mascot-eyes-closed">
        <path d="M 20 29 Q 24 24 28 29" />
        <path d="M 36 29 Q 40 24 44 29" />
      </g>
    );
  if (look === "star")
    return (
      <g className="qb-mascot-eyes-star">
        {[24, 40].map((cx) => (
          <path
            key={cx}
            d={`M ${cx} 23 L ${cx + 1.6} 26.8 L ${cx + 5} 27 L ${cx + 2.4} 29.4 L ${cx + 3.2} 33 L ${cx} 31 L ${cx - 3.2} 33 L ${cx - 2.4} 29.4 L ${cx - 5} 27 L ${cx - 1.6} 26.8 Z`}
          />
        ))}
      </g>
    );
  const lift = look === "thinking" ? -1.6 : 0;
  const sad = look === "sad";
  return (
    <g className="qb-mascot-eyes">
      {[24, 40].map((cx) => (
        <g key={cx}>
          <ellipse
            className="qb-mascot-eye-white"
            cx={cx}
            cy={28}
            rx={5}
            ry={look === "excited" ? 6.2 : 5.6}
          />
          <circle
            className="qb-mascot-pupil"
            cx={cx + eye.x + (look === "thinking" ? 1.2 : 0)}
            cy={28 + eye.y + lift + (sad ? 1 : 0)}
            r={2.6}
          />
          <circle className="qb-mascot-glint" cx={cx + eye.x + 1} cy={27 + eye.y + lift} r={0.9} />
        </g>
      ))}
      {sad && (
        <g className="qb-mascot-brows">
          <path d="M 19 21 L 27 23" />
          <path d="M 45 21 L 37 23" />
        </g>
      )}
    </g>
  );
}

function Mouth({ look }: { look: MascotLook }) {
  switch (look) {
    case "happy":
    case "star":
      return <path className="qb-mascot-mouth-open" d={`${smile(6, 8)} Z`} />;
    case "excited":
      return <ellipse className="qb-mascot-mouth-open" cx={32} cy={42} rx={3.6} ry={4.2} />;
    case "sad":
      return <path className="qb-mascot-mouth" d="M 27 44 Q 32 39 37 44" />;
    case "thinking":
      return <path className="qb-mascot-mouth" d="M 29 42 L 35 41" />;
    default:
      return <path className="qb-mascot-mouth" d={smile(4.5, 4)} />;
  }
}

function Extras({ look }: { look: MascotLook }) {
  if (look === "sad")
    return <path className="qb-mascot-tear" d="M 46 33 Q 48 37 46 39 Q 44 37 46 33 Z" />;
  if (look === "excited" || look === "star")
    return (
      <g className="qb-mascot-sparkle">
        <path d="M 55 8 L 56.5 12 L 60 13 L 56.5 14 L 55 18 L 53.5 14 L 50 13 L 53.5 12 Z" />
      </g>
    );
  if (look === "thinking")
    return (
      <g className="qb-mascot-dots">
        <circle cx={50} cy={10} r={1.6} />
        <circle cx={55} cy={6} r={2} />
        <circle cx={60.5} cy={2.6} r={2.4} />
      </g>
    );
  return null;
}

function Body({ figure }: { figure: MascotStyle }) {
  if (figure === "bean")
    return (
      <>
        <path
          className="qb-mascot-body"
          d="M 14 14 C 26 2 50 4 54 20 C 57 31 51 35 53 45 C 55 57 36 62 22 58 C 8 54 4 40 8 30 C 10 24 8 20 14 14 Z"
        />
        <path className="qb-mascot-shine" d="M 17 17 C 21 12 27 10 32 10" />
      </>
    );
  return (
    <>
      <circle className="qb-mascot-body" cx={32} cy={33} r={27} />
      <ellipse
        className="qb-mascot-shine-fill"
        cx={22}
        cy={17}
        rx={7}
        ry={4}
        transform="rotate(-28 22 17)"
      />
    </>
  );
}

export function MascotFigure({ figure, look, size, hover, bouncing, eye }: MascotFigureProps) {
  const gradient = `qb-mascot-grad-${figure}`;
  return (
    <svg
      className={`qb-mascot-figure qb-mascot-${figure}`}
      data-look={look}
      data-hover={hover ? "true" : undefined}
      data-bounce={bouncing ? "true" : undefined}
      width={size}
      height={size}
      viewBox="0 0 64 64"
      aria-hidden
    >
      <defs>
        <radialGradient id={gradient} cx="35%" cy="30%" r="75%">
          <stop offset="0%" className="qb-mascot-stop-light" />
          <stop offset="100%" className="qb-mascot-stop-dark" />
        </radialGradient>
      </defs>
      <g className="qb-mascot-bob">
        <g style={{ fill: `url(#${gradient})` }}>
          <Body figure={figure} />
        </g>
        <g className="qb-mascot-cheeks">
          <ellipse cx={17} cy={37} rx={4} ry={2.4} />
          <ellipse cx={47} cy={37} rx={4} ry={2.4} />
        </g>
        <Eyes look={look} eye={eye ?? { x: 0, y: 0 }} />
        <Mouth look={look} />
        <Extras look={look} />
      </g>
    </svg>
  );
}
