// A finished image beside its source: a divider dragged across the two, a short reveal when a
// result arrives, and a large view.
import { Maximize2 } from "lucide-react";
import {
  type KeyboardEvent,
  type PointerEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";

import { useVersionedAssets } from "./asset";
import { CompareLargeView } from "./CompareLargeView";
import { REST_POSITION, springSettled, springStep } from "../spring";
import "./compare.css";

export const DEFAULT_COMPARE_HINT = "拖这条线对照：左原图 · 右处理后";
export const COMPARE_SLIDER_NAME = "前后对比：左原图，右处理后";
const HOLD_MS = 320;
const KEY_STEP = 0.04;
const ENTRANCE_DELAY_MS = 16;
const MIN_SIDE = 8;

export interface ImageCleanupCompareProps {
  beforePath: string;
  afterPath: string;
  fileName?: string;
  hint?: string;
  onOpenLarge?: () => void;
}

type Phase = "loading" | "hold" | "revealing" | "idle";

interface Size {
  width: number;
  height: number;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" &&
  window.matchMedia("(prefers-reduced-motion: reduce)").matches;

/** The frame of `aspect` (width / height) inside `box` less 8 px each way; null when too small. */
export function fitFrame(box: Size | null, aspect: number | null): Size | null {
  if (!box || !aspect || !(aspect > 0)) return null;
  const w = box.width - MIN_SIDE;
  const h = box.height - MIN_SIDE;
  if (w < MIN_SIDE || h < MIN_SIDE) return null;
  const width = Math.min(w, h * aspect);
  const frame = { width: Math.round(width), height: Math.round(width / aspect) };
  return frame.width < MIN_SIDE || frame.height < MIN_SIDE ? null : frame;
}

export function ImageCleanupCompare(props: ImageCleanupCompareProps) {
  const { beforePath, afterPath } = props;
  // A new pair starts afresh: state, timers and load handlers of the old pair go with it.
  return <ComparePair key={`${beforePath}\0${afterPath}`} {...props} />;
}

function ComparePair({
  beforePath,
  afterPath,
  fileName,
  hint = DEFAULT_COMPARE_HINT,
  onOpenLarge,
}: ImageCleanupCompareProps) {
  const urls = useVersionedAssets([beforePath, afterPath]);
  const [phase, setPhase] = useState<Phase>("loading");
  const [position, setPosition] = useState(0);
  const [labels, setLabels] = useState(false);
  const [badge, setBadge] = useState(false);
  const [aspect, setAspect] = useState<number | null>(null);
  const [box, setBox] = useState<Size | null>(null);
  const [entered, setEntered] = useState(false);
  const [largeOpen, setLargeOpen] = useState(false);
  const settled = useRef({ before: false, after: false, started: false });
  const spring = useRef({ position: 0, velocity: 0 });
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const frameRequest = useRef<number | undefined>(undefined);
  const containerRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const dragging = useRef<number | null>(null);

  const stopMotion = useCallback(() => {
    clearTimeout(timer.current);
    if (frameRequest.current !== undefined) cancelAnimationFrame(frameRequest.current);
    frameRequest.current = undefined;
  }, []);
  useEffect(() => stopMotion, [stopMotion]);

  useEffect(() => {
    const t = setTimeout(() => setEntered(true), ENTRANCE_DELAY_MS);
    return () => clearTimeout(t);
  }, []);

  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const measure = () => setBox({ width: el.clientWidth, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const reveal = useCallback(() => {
    let last: number | undefined;
    const tick = (now: number) => {
      const dt = last === undefined ? 0 : (now - last) / 1000;
      last = now;
      const next = springStep(spring.current, dt);
      spring.current = next;
      setPosition(next.position);
      if (springSettled(next)) {
        spring.current = { position: REST_POSITION, velocity: 0 };
        setPosition(REST_POSITION);
        setPhase("idle");
        frameRequest.current = undefined;
        return;
      }
      frameRequest.current = requestAnimationFrame(tick);
    };
    frameRequest.current = requestAnimationFrame(tick);
  }, []);

  const onSettled = (side: "before" | "after") => {
    const s = settled.current;
    s[side] = true;
    if (!s.before || !s.after || s.started) return;
    s.started = true;
    if (prefersReducedMotion()) {
      spring.current = { position: REST_POSITION, velocity: 0 };
      setPosition(REST_POSITION);
      setLabels(true);
      setPhase("idle");
      return;
    }
    setPhase("hold");
    setBadge(true);
    timer.current = setTimeout(() => {
      setBadge(false);
      setLabels(true);
      setPhase("revealing");
      reveal();
    }, HOLD_MS);
  };

  const frame = fitFrame(box, aspect);

  const settleNow = () => {
    if (phase !== "hold" && phase !== "revealing") return;
    stopMotion();
    spring.current = { ...spring.current, velocity: 0 };
    setBadge(false);
    setLabels(true);
    setPhase("idle");
  };

  const follow = (clientX: number) => {
    const rect = frameRef.current?.getBoundingClientRect();
    if (!rect || rect.width < 1) return;
    const p = clamp01((clientX - rect.left) / rect.width);
    spring.current = { position: p, velocity: 0 };
    setPosition(p);
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    settleNow();
    dragging.current = e.pointerId;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    follow(e.clientX);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (dragging.current === e.pointerId) follow(e.clientX);
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    if (dragging.current === e.pointerId) dragging.current = null;
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === "ArrowLeft" ? -KEY_STEP : e.key === "ArrowRight" ? KEY_STEP : 0;
    if (!step) return;
    e.preventDefault();
    settleNow();
    // Whole hundredths: repeated steps never drift past an edge by rounding.
    const p = clamp01(Math.round((spring.current.position + step) * 10000) / 10000);
    spring.current = { position: p, velocity: 0 };
    setPosition(p);
  };

  const marks = labels || phase === "revealing" || phase === "idle";
  const split = `${(position * 100).toFixed(3)}%`;

  return (
    <section
      className="qb-compare"
      data-entered={entered || undefined}
      aria-label={fileName ? `${hint} · ${fileName}` : hint}
    >
      <header className="qb-compare__head">
        <span className="qb-compare__hint">
          {hint}
          {fileName ? ` · ${fileName}` : ""}
        </span>
        <button
          type="button"
          className="qb-control-button qb-compare__large"
          onClick={() => {
            onOpenLarge?.();
            setLargeOpen(true);
          }}
        >
          <Maximize2 size={14} aria-hidden />
          对照大图
        </button>
      </header>
      <div className="qb-compare__stage" ref={containerRef}>
        {!frame || phase === "loading" ? <div className="qb-compare__wait">马上好…</div> : null}
        <div
          ref={frameRef}
          className="qb-compare__frame"
          data-phase={phase}
          style={frame ? { width: frame.width, height: frame.height } : { visibility: "hidden" }}
          role="slider"
          tabIndex={0}
          aria-label={COMPARE_SLIDER_NAME}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(position * 100)}
          aria-busy={phase !== "idle"}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onKeyDown={onKeyDown}
        >
          {urls ? (
            <>
              <img
                className="qb-compare__img qb-compare__after"
                src={urls[1]}
                alt=""
                draggable={false}
                onLoad={() => onSettled("after")}
                onError={(e) => {
                  e.currentTarget.style.visibility = "hidden";
                  onSettled("after");
                }}
              />
              <img
                className="qb-compare__img qb-compare__before"
                src={urls[0]}
                alt=""
                draggable={false}
                style={{ clipPath: `inset(0 calc(100% - ${split}) 0 0)` }}
                onLoad={(e) => {
                  const img = e.currentTarget;
                  if (img.naturalWidth > 0 && img.naturalHeight > 0)
                    setAspect(img.naturalWidth / img.naturalHeight);
                  onSettled("before");
                }}
                onError={() => onSettled("before")}
              />
            </>
          ) : null}
          {marks ? (
            <div className="qb-compare__divider" style={{ left: split }} aria-hidden>
              <span className="qb-compare__knob">‹›</span>
            </div>
          ) : null}
          {labels ? (
            <>
              <span className="qb-compare__tag qb-compare__tag--before" aria-hidden>
                前
              </span>
              <span className="qb-compare__tag qb-compare__tag--after" aria-hidden>
                后
              </span>
            </>
          ) : null}
          {badge ? <span className="qb-compare__badge">弄好了</span> : null}
        </div>
      </div>
      {largeOpen && urls ? (
        <CompareLargeView
          beforeUrl={urls[0]}
          afterUrl={urls[1]}
          fileName={fileName}
          onClose={() => setLargeOpen(false)}
        />
      ) : null}
    </section>
  );
}
