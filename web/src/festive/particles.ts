// Where each falling particle goes, from its index alone: the same every render.
import { type FestiveEffect, PARTICLE_COUNTS } from "./festivals";

export interface Particle {
  /** Horizontal place, percent of the width. */
  left: number;
  /** Sideways drift over the fall, in pixels. */
  drift: number;
  durationS: number;
  delayS: number;
  glyph: string;
}

const SNOW_GLYPHS = ["❄", "❅", "✦", "·"];

export function particlesFor(effect: FestiveEffect): Particle[] {
  return Array.from({ length: PARTICLE_COUNTS[effect] }, (_, i) => {
    const durationS = 7 + ((i * 7) % 6);
    return {
      left: (i * 37 + 11) % 100,
      drift: ((i * 13) % 21) - 10,
      durationS,
      // Negative: the fall is already under way when the sidebar appears.
      delayS: -((i * 1.7) % durationS),
      glyph: effect === "snow" ? SNOW_GLYPHS[i % SNOW_GLYPHS.length] : "",
    };
  });
}
