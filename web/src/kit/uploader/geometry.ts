// Pointer geometry of the uploader: whether a window drag is over its area, and where a row
// being dragged would land.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Entering needs this much depth inside the area; leaving needs more than this much outside. */
export const DROP_ENTER_DEPTH = 6;
export const DROP_LEAVE_DISTANCE = 22;

/**
 * The shell reports drag positions in physical pixels of the web view; the page lays out in CSS
 * pixels, which the web view's own zoom (the interface scale) makes larger still.
 */
export function toCssPoint(physical: Point, devicePixelRatio: number, pageZoom = 1): Point {
  const positive = (v: number) => (v > 0 && Number.isFinite(v) ? v : 1);
  const ratio = positive(devicePixelRatio) * positive(pageZoom);
  return { x: physical.x / ratio, y: physical.y / ratio };
}

/**
 * The web view's zoom as the document records it: the scale percentage, unless the document
 * zooms itself by style (then the web view does not, and the layout already accounts for it).
 */
export function webViewZoom(root: HTMLElement): number {
  if (root.style.zoom) return 1;
  const percent = Number(root.dataset.uiScale);
  return percent > 0 ? percent / 100 : 1;
}

/** Whether the pointer counts as over the area, given whether it did a moment ago. */
export function isOverDropArea(p: Point, box: Box, wasOver: boolean): boolean {
  if (wasOver) {
    const outside = Math.max(box.left - p.x, p.x - box.right, box.top - p.y, p.y - box.bottom);
    return outside <= DROP_LEAVE_DISTANCE;
  }
  const depth = Math.min(p.x - box.left, box.right - p.x, p.y - box.top, box.bottom - p.y);
  return depth >= DROP_ENTER_DEPTH;
}

/** Movement before a pressed row starts to drag, and the dead band around a row's middle. */
export const REORDER_START_DISTANCE = 5;
export const REORDER_HYSTERESIS = 4;

export const reorderStarted = (from: Point, to: Point) =>
  Math.hypot(to.x - from.x, to.y - from.y) >= REORDER_START_DISTANCE;

export interface RowBox {
  id: string;
  top: number;
  bottom: number;
}

export interface ReorderTarget {
  id: string;
  /** Before the row, else after it. */
  before: boolean;
}

/**
 * The slot under the pointer: the row it is over decides by its middle, with some hysteresis
 * while the pointer stays on the row it was on; above the first row or below the last the end
 * slots; in a gap between rows, before the next row.
 */
export function reorderTarget(
  y: number,
  rows: readonly RowBox[],
  previous?: ReorderTarget,
): ReorderTarget | undefined {
  if (rows.length === 0) return undefined;
  const first = rows[0];
  const last = rows[rows.length - 1];
  if (y < first.top) return { id: first.id, before: true };
  if (y > last.bottom) return { id: last.id, before: false };
  const row = rows.find((r) => y <= r.bottom) ?? last;
  if (y < row.top) return { id: row.id, before: true };
  const middle = (row.top + row.bottom) / 2;
  if (previous?.id === row.id) {
    const before = previous.before
      ? y <= middle + REORDER_HYSTERESIS
      : y < middle - REORDER_HYSTERESIS;
    return { id: row.id, before };
  }
  return { id: row.id, before: y < middle };
}

/** The order after dropping `dragged` at `target`; the same order when that changes nothing. */
export function moveToTarget(
  ids: readonly string[],
  dragged: string,
  target: ReorderTarget,
): string[] {
  if (dragged === target.id || !ids.includes(dragged) || !ids.includes(target.id)) return [...ids];
  const rest = ids.filter((id) => id !== dragged);
  const at = rest.indexOf(target.id) + (target.before ? 0 : 1);
  return [...rest.slice(0, at), dragged, ...rest.slice(at)];
}

/** The order after moving one row up or down by one; the same order at either end. */
export function moveByOne(ids: readonly string[], id: string, direction: -1 | 1): string[] {
  const from = ids.indexOf(id);
  const to = from + direction;
  if (from < 0 || to < 0 || to >= ids.length) return [...ids];
  const out = [...ids];
  [out[from], out[to]] = [out[to], out[from]];
  return out;
}
