// The divider's reveal: a critically damped spring towards the rest position, stepped per frame.

export const REST_POSITION = 0.45;
export const MAX_FRAME_STEP = 0.033;
const OMEGA = (2 * Math.PI) / 0.4;

export interface SpringState {
  position: number;
  velocity: number;
}

/** One frame of `dt` seconds (capped); the position stops dead at either edge. */
export function springStep(s: SpringState, dt: number, target = REST_POSITION): SpringState {
  const h = Math.min(MAX_FRAME_STEP, Math.max(0, dt));
  const acceleration = -OMEGA * OMEGA * (s.position - target) - 2 * OMEGA * s.velocity;
  const velocity = s.velocity + acceleration * h;
  const position = s.position + velocity * h;
  if (position <= 0) return { position: 0, velocity: 0 };
  if (position >= 1) return { position: 1, velocity: 0 };
  return { position, velocity };
}

export function springSettled(s: SpringState, target = REST_POSITION): boolean {
  return Math.abs(s.position - target) < 0.002 && Math.abs(s.velocity) < 0.02;
}
