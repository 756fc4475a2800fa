// Where the floating panel and the toast sit in the main window, and how far they may be dragged.
import type { Point } from "./records";

export const PANEL_SIZE = { width: 360, height: 200 };
export const TOAST_SIZE = { width: 420, height: 56 };
/** The toast follows the pointer only after it moved this far, so its buttons still click. */
export const TOAST_DRAG_THRESHOLD = 4;

type Area = { width: number; height: number };

export const defaultPanelPosition = (w: Area): Point => ({
  x: Math.max(16, w.width - PANEL_SIZE.width - 16),
  y: 24,
});

export const defaultToastPosition = (w: Area): Point => ({
  x: Math.max(16, (w.width - TOAST_SIZE.width) / 2),
  y: Math.max(16, w.height - TOAST_SIZE.height - 24),
});

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

function clampBox(p: Point, w: Area, box: Area): Point {
  return {
    x: clamp(p.x, 8, Math.max(8, w.width - box.width - 8)),
    y: clamp(p.y, 8, Math.max(8, w.height - box.height - 8)),
  };
}

export const clampPanelPosition = (p: Point, w: Area): Point => clampBox(p, w, PANEL_SIZE);
export const clampToastPosition = (p: Point, w: Area): Point => clampBox(p, w, TOAST_SIZE);

/** The width of a progress bar: never less than a sliver, so it shows that work has begun. */
export const barWidth = (percent: number): string =>
  `${Math.min(100, Math.max(Number.isFinite(percent) ? percent : 0, 2))}%`;
