// The sidebar's festival decoration: falling particles over the column and a small scene card.
import { memo } from "react";

import type { Festival } from "./festivals";
import { particlesFor } from "./particles";
import "./festive.css";

export const FestiveParticles = memo(function FestiveParticles({
  festival,
}: {
  festival: Festival;
}) {
  const particles = particlesFor(festival.effect);
  if (particles.length === 0) return null;
  return (
    <div className="qb-festive-particles" data-effect={festival.effect} aria-hidden>
      {particles.map((p, i) => (
        <span
          key={i}
          className="qb-festive-particle"
          style={{
            left: `${p.left}%`,
            animationDuration: `${p.durationS}s`,
            animationDelay: `${p.delayS}s`,
            ["--drift" as string]: `${p.drift}px`,
          }}
        >
          {p.glyph}
        </span>
      ))}
    </div>
  );
});

export function FestiveSceneCard({ festival }: { festival: Festival }) {
  return (
    <div className="qb-festive-scene" data-festival={festival.id} title={festival.subtitle}>
      <span className="qb-festive-scene-badge" aria-hidden>
        {festival.badge}
      </span>
      <span className="qb-festive-scene-text">
        <strong>{festival.label}</strong>
        <span>{festival.subtitle}</span>
      </span>
    </div>
  );
}
