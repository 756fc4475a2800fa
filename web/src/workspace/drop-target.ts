// Whether a pointer dragging files is over the drop card, and the paths a drop carries.
import type { Position } from "../shell-api/window";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** How far inside the card the pointer must come before the card reacts. */
export const ENTER_INSET = 6;
/** How far outside the card the pointer may stray before the card lets go. */
export const LEAVE_SLACK = 22;

/** The shell reports physical pixels; only macOS already reports page pixels. */
export function toPagePoint(position: Position, ratio: number, platform: string): Position {
  if (platform.includes("Mac") || !(ratio > 0)) return { x: position.x, y: position.y };
  return { x: position.x / ratio, y: position.y / ratio };
}

/** The card's hit test with hysteresis: entering needs a margin, leaving a wider one. */
export function overCard(card: Box, p: Position, wasOver: boolean): boolean {
  if (wasOver) {
    const outside = Math.max(card.left - p.x, p.x - card.right, card.top - p.y, p.y - card.bottom);
    return outside <= LEAVE_SLACK;
  }
  const inside = Math.min(p.x - card.left, card.right - p.x, p.y - card.top, card.bottom - p.y);
  return inside >= ENTER_INSET;
}

/** A drop payload's paths: a list of texts, or an object whose `paths` is one. */
export function droppedPaths(payload: unknown): string[] {
  const list = Array.isArray(payload)
    ? payload
    : payload !== null &&
        typeof payload === "object" &&
        Array.isArray((payload as { paths?: unknown }).paths)
      ? (payload as { paths: unknown[] }).paths
      : [];
  return list.filter((p): p is string => typeof p === "string");
}
