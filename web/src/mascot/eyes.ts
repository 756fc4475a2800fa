// Where the eyes look: towards the pointer, further the further away it is, still when it is near.
export const EYE_REACH = 1.6;
const FULL_REACH_AT = 360;
const DEAD_ZONE = 6;

export function eyeOffset(dx: number, dy: number): { x: number; y: number } {
  const distance = Math.hypot(dx, dy);
  if (distance <= DEAD_ZONE) return { x: 0, y: 0 };
  const k = (EYE_REACH * Math.min(distance / FULL_REACH_AT, 1)) / distance;
  return { x: dx * k, y: dy * k };
}
