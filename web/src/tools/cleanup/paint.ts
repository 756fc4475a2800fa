// Painting the marks of one image on its canvas: black-out and pixelation.
import type { CanvasPort, PortCanvas } from "../../canvas/port";
import { mosaic, pixelArea } from "./mosaic";
import { type Brush, isStroke, type RegionShape } from "./regions";

export type CleanupMode = "blackout" | "mosaic" | "stripMeta" | "aiErase";
export const CLEANUP_MODES: readonly CleanupMode[] = ["blackout", "mosaic", "stripMeta", "aiErase"];
export const isCleanupMode = (v: unknown): v is CleanupMode =>
  CLEANUP_MODES.includes(v as CleanupMode);

type Ctx = CanvasRenderingContext2D;

/** A stroke in one colour: a round polyline, or a disc for a single point. */
function drawStroke(g: Ctx, brush: Brush, width: number, height: number, dx = 0, dy = 0) {
  const radius = Math.max(1, brush.radiusNorm * width);
  const pts = brush.points.map((p) => [p.x * width - dx, p.y * height - dy] as const);
  if (pts.length === 1) {
    g.beginPath();
    g.arc(pts[0][0], pts[0][1], radius, 0, Math.PI * 2);
    g.fill();
    return;
  }
  g.lineWidth = radius * 2;
  g.lineCap = "round";
  g.lineJoin = "round";
  g.beginPath();
  g.moveTo(pts[0][0], pts[0][1]);
  for (const [x, y] of pts.slice(1)) g.lineTo(x, y);
  g.stroke();
}

function blackout(g: Ctx, regions: readonly RegionShape[], W: number, H: number) {
  g.fillStyle = "#000000";
  g.strokeStyle = "#000000";
  for (const r of regions) {
    if (isStroke(r)) drawStroke(g, r.brush, W, H);
    else if (r.w * W >= 1 && r.h * H >= 1) g.fillRect(r.x * W, r.y * H, r.w * W, r.h * H);
  }
}

function strokeMask(
  port: CanvasPort,
  brush: Brush,
  W: number,
  H: number,
  area: { x0: number; y0: number; x1: number; y1: number },
): Uint8Array {
  const w = area.x1 - area.x0;
  const h = area.y1 - area.y0;
  const canvas = port.create(w, h);
  const g = canvas.getContext("2d");
  if (!g) throw new Error("无法创建画布");
  g.fillStyle = "#000000";
  g.fillRect(0, 0, w, h);
  g.fillStyle = "#ffffff";
  g.strokeStyle = "#ffffff";
  drawStroke(g, brush, W, H, area.x0, area.y0);
  const px = g.getImageData(0, 0, w, h).data;
  const mask = new Uint8Array(w * h);
  for (let i = 0; i < mask.length; i++) mask[i] = px[i * 4] > 127 ? 1 : 0;
  return mask;
}

function pixelate(
  port: CanvasPort,
  g: Ctx,
  regions: readonly RegionShape[],
  W: number,
  H: number,
  block: number,
) {
  for (const r of regions) {
    const area = pixelArea(r, W, H);
    if (!area) continue;
    const w = area.x1 - area.x0;
    const h = area.y1 - area.y0;
    const image = g.getImageData(area.x0, area.y0, w, h);
    const mask = isStroke(r) ? strokeMask(port, r.brush, W, H, area) : undefined;
    mosaic(image.data, w, { x0: 0, y0: 0, x1: w, y1: h }, block, mask);
    g.putImageData(image, area.x0, area.y0);
  }
}

/** Paints `regions` in `mode` on a canvas that holds the image at its natural size. */
export function paintRegions(
  port: CanvasPort,
  canvas: PortCanvas,
  mode: CleanupMode,
  regions: readonly RegionShape[],
  block: number,
): void {
  if (mode !== "blackout" && mode !== "mosaic") return;
  const g = canvas.getContext("2d");
  if (!g) throw new Error("无法创建画布");
  if (mode === "blackout") blackout(g, regions, canvas.width, canvas.height);
  else pixelate(port, g, regions, canvas.width, canvas.height, block);
}
