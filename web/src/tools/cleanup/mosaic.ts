// Pixelation over RGBA pixels: each block becomes the rounded average of its pixels, computed
// from the pixels as they were before any block was written.

export interface PixelArea {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** A region's pixel area, or null when it covers less than one pixel either way. */
export function pixelArea(
  r: { x: number; y: number; w: number; h: number },
  width: number,
  height: number,
): PixelArea | null {
  const w = r.w * width;
  const h = r.h * height;
  if (!(w >= 1) || !(h >= 1)) return null;
  const x0 = Math.max(0, Math.floor(r.x * width));
  const y0 = Math.max(0, Math.floor(r.y * height));
  const x1 = Math.min(width, Math.ceil(r.x * width + w));
  const y1 = Math.min(height, Math.ceil(r.y * height + h));
  return x1 > x0 && y1 > y0 ? { x0, y0, x1, y1 } : null;
}

/** The block side for a stored size: a whole number 6..48, 16 when it is no number at all. */
export function clampBlock(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.round(value) : 16;
  return Math.min(48, Math.max(6, n));
}

/**
 * Pixelates `area` of an image `width` pixels wide in place. With a mask (one byte per pixel of
 * the area, non-zero where it applies) only masked pixels are averaged and written.
 */
export function mosaic(
  data: Uint8ClampedArray,
  width: number,
  area: PixelArea,
  block: number,
  mask?: Uint8Array,
): void {
  const side = Math.max(2, Math.floor(block));
  const areaW = area.x1 - area.x0;
  const source = data.slice();
  const sums = [0, 0, 0, 0];
  for (let by = area.y0; by < area.y1; by += side) {
    for (let bx = area.x0; bx < area.x1; bx += side) {
      const ex = Math.min(bx + side, area.x1);
      const ey = Math.min(by + side, area.y1);
      sums.fill(0);
      let count = 0;
      for (let y = by; y < ey; y++)
        for (let x = bx; x < ex; x++) {
          if (mask && !mask[(y - area.y0) * areaW + (x - area.x0)]) continue;
          const i = (y * width + x) * 4;
          for (let c = 0; c < 4; c++) sums[c] += source[i + c];
          count++;
        }
      if (count === 0) continue;
      const avg = sums.map((s) => Math.round(s / count));
      for (let y = by; y < ey; y++)
        for (let x = bx; x < ex; x++) {
          if (mask && !mask[(y - area.y0) * areaW + (x - area.x0)]) continue;
          const i = (y * width + x) * 4;
          for (let c = 0; c < 4; c++) data[i + c] = avg[c];
        }
    }
  }
}
