// Marks on an image, in fractions of its width and height from the top left, and the geometry of
// drawing, moving, resizing and erasing them.

export interface Point {
  x: number;
  y: number;
}

export interface Brush {
  points: Point[];
  /** The brush radius as a fraction of the image width. */
  radiusNorm: number;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Region extends Box {
  id: string;
  brush?: Brush;
}

/** A region as it is stored without its id (presets) or sent to the core. */
export type RegionShape = Omit<Region, "id">;

export const MIN_SIDE = 0.004;
const SNAP_EDGE = 0.02;
const RECT_REACH = 0.015;
const STROKE_STEP_SQ = 0.00005;

export function newRegionId(now = Date.now()): string {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `r_${now.toString(36)}_${tail}`;
}

export const isStroke = (r: RegionShape): r is RegionShape & { brush: Brush } =>
  !!r.brush && Array.isArray(r.brush.points) && r.brush.points.length > 0;

/** Copies with fresh ids, so two files never share a region. */
export function withFreshIds(regions: readonly RegionShape[]): Region[] {
  return regions.map((r) => ({ ...copyShape(r), id: newRegionId() }));
}

export function copyShape(r: RegionShape): RegionShape {
  const out: RegionShape = { x: r.x, y: r.y, w: r.w, h: r.h };
  if (r.brush)
    out.brush = { points: r.brush.points.map((p) => ({ ...p })), radiusNorm: r.brush.radiusNorm };
  return out;
}

export const withoutId = ({ id: _id, ...shape }: Region): RegionShape => copyShape(shape);

export const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function snap(v: number): number {
  if (v <= SNAP_EDGE) return 0;
  if (v >= 1 - SNAP_EDGE) return 1;
  return v;
}

/** Brush size 1..10 as a radius in fractions of the width: 0.006 up to 0.055. */
export const radiusFor = (size: number) => 0.006 + ((size - 1) / 9) * 0.049;

/** A box kept inside the image with sides of at least the smallest region side. */
export function clampBox(b: Box): Box {
  let { x, y, w, h } = b;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  x = clamp01(x);
  y = clamp01(y);
  w = Math.max(MIN_SIDE, Math.min(w, 1 - x));
  h = Math.max(MIN_SIDE, Math.min(h, 1 - y));
  if (x + w > 1) x = Math.max(0, 1 - w);
  if (y + h > 1) y = Math.max(0, 1 - h);
  return { x, y, w, h };
}

/** The clamped box with its edges snapped to the image's borders, as a gesture leaves it. */
export function snapBox(b: Box): Box {
  const c = clampBox(b);
  const x = snap(c.x);
  const y = snap(c.y);
  return {
    x,
    y,
    w: Math.max(MIN_SIDE, snap(c.x + c.w) - x),
    h: Math.max(MIN_SIDE, snap(c.y + c.h) - y),
  };
}

/** Whether a pointer move is far enough from the last stroke point to add a point. */
export const farEnough = (last: Point, p: Point) =>
  (p.x - last.x) ** 2 + (p.y - last.y) ** 2 >= STROKE_STEP_SQ;

/** The region a finished brush stroke makes; null when its box is too thin. */
export function strokeRegion(points: Point[], radius: number): Region | null {
  if (points.length === 0) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x0 = snap(clamp01(Math.min(...xs) - radius));
  const x1 = snap(clamp01(Math.max(...xs) + radius));
  const y0 = snap(clamp01(Math.min(...ys) - radius));
  const y1 = snap(clamp01(Math.max(...ys) + radius));
  if (x1 - x0 < MIN_SIDE || y1 - y0 < MIN_SIDE) return null;
  return {
    id: newRegionId(),
    x: x0,
    y: y0,
    w: x1 - x0,
    h: y1 - y0,
    brush: { points: points.map((p) => ({ ...p })), radiusNorm: radius },
  };
}

/** The region a rectangle drag makes; null when a side is too short. */
export function rectRegion(a: Point, b: Point): Region | null {
  const x0 = snap(Math.min(a.x, b.x));
  const x1 = snap(Math.max(a.x, b.x));
  const y0 = snap(Math.min(a.y, b.y));
  const y1 = snap(Math.max(a.y, b.y));
  if (x1 - x0 < MIN_SIDE || y1 - y0 < MIN_SIDE) return null;
  return { id: newRegionId(), x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

function touches(r: Region, eraser: Point[], radius: number): boolean {
  if (isStroke(r)) {
    const reach = radius + r.brush.radiusNorm;
    return eraser.some((e) =>
      r.brush.points.some((p) => (p.x - e.x) ** 2 + (p.y - e.y) ** 2 <= reach * reach),
    );
  }
  const reach = radius + RECT_REACH;
  return eraser.some(
    (e) =>
      e.x >= r.x - reach &&
      e.x <= r.x + r.w + reach &&
      e.y >= r.y - reach &&
      e.y <= r.y + r.h + reach,
  );
}

/** The regions an eraser stroke leaves; the same list when it touched none. */
export function eraseTouched(regions: Region[], eraser: Point[], radius: number): Region[] {
  const left = regions.filter((r) => !touches(r, eraser, radius));
  return left.length === regions.length ? regions : left;
}

export type Corner = "nw" | "ne" | "sw" | "se";
export type Hit =
  { kind: "corner"; corner: Corner; index: number } | { kind: "move"; index: number };

export const hitTolerance = (stageWidth: number) => Math.max(0.012, 10 / Math.max(1, stageWidth));

/** The rectangle grip under `p`, last region first; strokes have none. */
export function hitTest(regions: Region[], p: Point, tolerance: number): Hit | null {
  for (let i = regions.length - 1; i >= 0; i--) {
    const r = regions[i];
    if (isStroke(r)) continue;
    const corners: [Corner, number, number][] = [
      ["nw", r.x, r.y],
      ["ne", r.x + r.w, r.y],
      ["sw", r.x, r.y + r.h],
      ["se", r.x + r.w, r.y + r.h],
    ];
    for (const [corner, cx, cy] of corners)
      if (Math.abs(p.x - cx) <= tolerance && Math.abs(p.y - cy) <= tolerance)
        return { kind: "corner", corner, index: i };
    if (p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h)
      return { kind: "move", index: i };
  }
  return null;
}

export const hitCursor = (hit: Hit | null): string | undefined =>
  !hit
    ? undefined
    : hit.kind === "move"
      ? "move"
      : hit.corner === "nw" || hit.corner === "se"
        ? "nwse-resize"
        : "nesw-resize";

/** The box while its corner follows the pointer (before clamping). */
export function resizeBox(b: Box, corner: Corner, p: Point): Box {
  const left = corner === "nw" || corner === "sw" ? p.x : b.x;
  const right = corner === "ne" || corner === "se" ? p.x : b.x + b.w;
  const top = corner === "nw" || corner === "ne" ? p.y : b.y;
  const bottom = corner === "sw" || corner === "se" ? p.y : b.y + b.h;
  return { x: left, y: top, w: right - left, h: bottom - top };
}

/** Stored or handed-over regions, with anything malformed dropped. */
export function sanitizeRegions(value: unknown): RegionShape[] {
  if (!Array.isArray(value)) return [];
  const out: RegionShape[] = [];
  for (const v of value) {
    if (!v || typeof v !== "object") continue;
    const r = v as Record<string, unknown>;
    const [x, y, w, h] = [r.x, r.y, r.w, r.h].map(Number);
    if (![x, y, w, h].every(Number.isFinite)) continue;
    const shape: RegionShape = { x, y, w, h };
    const brush = r.brush as Record<string, unknown> | null | undefined;
    if (brush && typeof brush === "object" && Array.isArray(brush.points)) {
      const points = (brush.points as unknown[]).flatMap((p) => {
        const q = p as Record<string, unknown> | null;
        const px = Number(q?.x);
        const py = Number(q?.y);
        return Number.isFinite(px) && Number.isFinite(py) ? [{ x: px, y: py }] : [];
      });
      const radiusNorm = Number(brush.radiusNorm);
      if (points.length > 0 && Number.isFinite(radiusNorm)) shape.brush = { points, radiusNorm };
    }
    out.push(shape);
  }
  return out;
}

/** Undo and redo stacks of region lists. */
export interface History {
  undo: Region[][];
  redo: Region[][];
}

export const UNDO_LIMIT = 40;
export const emptyHistory = (): History => ({ undo: [], redo: [] });

/** Remembers `previous` before a change; the oldest step goes past the limit. */
export function pushHistory(h: History, previous: Region[]): History {
  const undo = [...h.undo, previous];
  if (undo.length > UNDO_LIMIT) undo.shift();
  return { undo, redo: [] };
}

export function undoHistory(
  h: History,
  current: Region[],
): { history: History; regions: Region[] } | null {
  const last = h.undo.at(-1);
  if (!last) return null;
  return { history: { undo: h.undo.slice(0, -1), redo: [...h.redo, current] }, regions: last };
}

export function redoHistory(
  h: History,
  current: Region[],
): { history: History; regions: Region[] } | null {
  const next = h.redo.at(-1);
  if (!next) return null;
  return { history: { undo: [...h.undo, current], redo: h.redo.slice(0, -1) }, regions: next };
}
