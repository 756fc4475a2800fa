// Where the desktop mascot's window goes: on a screen's work area, in logical pixels.
import { IMAGE_EXTS } from "../kit/uploader/items";
import { extension } from "../output/paths";
import { routeOutsidePaths } from "../workspace/routing";
import { PET_WINDOW_HEIGHT, PET_WINDOW_WIDTH } from "./pet-protocol";

export interface Point {
  x: number;
  y: number;
}

export interface WorkArea {
  x: number;
  y: number;
  width: number;
  height: number;
  primary: boolean;
}

interface MonitorLike {
  workArea: { position: Point; size: { width: number; height: number } };
  scaleFactor: number;
  primary: boolean;
}

/** The shell reports physical pixels; the window is placed in logical ones. */
export function logicalWorkAreas(monitors: readonly MonitorLike[]): WorkArea[] {
  return monitors.map((m) => {
    const s = m.scaleFactor > 0 ? m.scaleFactor : 1;
    return {
      x: m.workArea.position.x / s,
      y: m.workArea.position.y / s,
      width: m.workArea.size.width / s,
      height: m.workArea.size.height / s,
      primary: m.primary,
    };
  });
}

const EDGE = 12;
const NO_SCREEN: Point = { x: 80, y: 80 };

export function defaultPetPosition(areas: readonly WorkArea[]): Point {
  const a = areas.find((w) => w.primary) ?? areas[0];
  if (!a) return NO_SCREEN;
  return {
    x: Math.round(a.x + a.width - PET_WINDOW_WIDTH - 24),
    y: Math.round(a.y + a.height - PET_WINDOW_HEIGHT - 72),
  };
}

const contains = (a: WorkArea, p: Point) =>
  p.x >= a.x && p.x < a.x + a.width && p.y >= a.y && p.y < a.y + a.height;

/** The area holding the window's centre, else the one whose centre is nearest. */
export function screenOf(p: Point, areas: readonly WorkArea[]): WorkArea | undefined {
  const centre = { x: p.x + PET_WINDOW_WIDTH / 2, y: p.y + PET_WINDOW_HEIGHT / 2 };
  const holding = areas.find((a) => contains(a, centre));
  if (holding) return holding;
  let best: WorkArea | undefined;
  let bestDistance = Infinity;
  for (const a of areas) {
    const d = Math.hypot(a.x + a.width / 2 - centre.x, a.y + a.height / 2 - centre.y);
    if (d < bestDistance) [best, bestDistance] = [a, d];
  }
  return best;
}

const within = (v: number, low: number, high: number) => Math.max(low, Math.min(v, high));

/** The stored place (-1: the default one), kept 12 px inside its screen's work area. */
export function clampPetPosition(p: Point, areas: readonly WorkArea[]): Point {
  if (p.x === -1 || p.y === -1) return defaultPetPosition(areas);
  const a = screenOf(p, areas);
  if (!a) return NO_SCREEN;
  return {
    x: Math.round(
      within(p.x, a.x + EDGE, Math.max(a.x + EDGE, a.x + a.width - PET_WINDOW_WIDTH - EDGE)),
    ),
    y: Math.round(
      within(p.y, a.y + EDGE, Math.max(a.y + EDGE, a.y + a.height - PET_WINDOW_HEIGHT - EDGE)),
    ),
  };
}

/** Which way the bubble opens: left when the window sits in the right half of its screen. */
export function resolveBubbleSide(p: Point, areas: readonly WorkArea[]): "left" | "right" {
  const a = screenOf(p, areas);
  if (!a) return "right";
  return p.x + PET_WINDOW_WIDTH / 2 > a.x + a.width / 2 ? "left" : "right";
}

/** The tool for files dropped on the desktop mascot: no chooser there, so one is picked. */
export function decidePetDropRoute(
  paths: readonly string[],
  platform: string,
): { toolId: string; paths: string[] } {
  const route = routeOutsidePaths(paths, platform);
  const list = [...paths];
  if (route.mode === "direct") return { toolId: route.toolId, paths: list };
  const first = extension(list[0] ?? "");
  if (first === "pdf")
    return { toolId: list.length >= 2 ? "pdf-merge" : "pdf-compress", paths: list };
  if (IMAGE_EXTS.includes(first))
    return { toolId: list.length === 1 ? "image-ocr" : "image-compress", paths: list };
  // Image tools refuse anything else: the route's own first choice takes it.
  return { toolId: route.candidates[0].toolId, paths: list };
}
