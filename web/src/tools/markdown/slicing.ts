// Cutting a long image into A4 pages: where each cut goes, as a pure function of the pixels.

export const A4_WIDTH_PT = 595.28;
export const A4_HEIGHT_PT = 841.89;
export const MARGIN_PT = 28;
export const CONTENT_WIDTH_PT = A4_WIDTH_PT - 2 * MARGIN_PT;
export const CONTENT_HEIGHT_PT = A4_HEIGHT_PT - 2 * MARGIN_PT;

export interface Raster {
  width: number;
  height: number;
  /** RGBA, row after row. */
  data: Uint8ClampedArray | Uint8Array;
}

export interface Slice {
  top: number;
  height: number;
}

const QUIET_TOLERANCE = 28;
const QUIET_SHARE = 0.82;

/** The row to cut at near `target`: the quietest within the window, else the target itself. */
export function quietRow(raster: Raster, target: number, background: number): number {
  const { width: w, height: h, data } = raster;
  const window = Math.min(48, Math.floor((h - target) * 0.22));
  if (window < 8) return Math.min(Math.floor(target), h);
  const from = Math.max(0, Math.floor(target - window));
  const to = Math.min(h, Math.ceil(target + window));
  const k = Math.max(1, Math.floor(w / 120));
  let best = -1;
  let bestShare = -1;
  for (let y = from; y < to; y++) {
    let quiet = 0;
    let samples = 0;
    for (let x = 0; x < w; x += k) {
      const i = (y * w + x) * 4;
      samples++;
      if (
        Math.abs(data[i]! - background) <= QUIET_TOLERANCE &&
        Math.abs(data[i + 1]! - background) <= QUIET_TOLERANCE &&
        Math.abs(data[i + 2]! - background) <= QUIET_TOLERANCE
      )
        quiet++;
    }
    const share = samples ? quiet / samples : 0;
    if (share > bestShare) {
      bestShare = share;
      best = y;
    }
  }
  return bestShare < QUIET_SHARE ? Math.min(Math.floor(target), h) : Math.min(best, h);
}

/** The bands of the pages, at most `maxPages`; `truncated` when the image goes on beyond them. */
export function planSlices(
  raster: Raster,
  background: number,
  maxPages: number,
): { slices: Slice[]; truncated: boolean; scale: number } {
  const { width: w, height: h } = raster;
  const scale = CONTENT_WIDTH_PT / w;
  const sliceHeight = CONTENT_HEIGHT_PT / scale;
  const slices: Slice[] = [];
  let top = 0;
  let truncated = false;
  while (top < h - 0.5) {
    if (slices.length >= maxPages) {
      truncated = true;
      break;
    }
    const target = Math.min(h, top + sliceHeight);
    let cut = target >= h ? h : quietRow(raster, target, background);
    if (cut <= top + 8) cut = Math.min(h, Math.ceil(target));
    const height = Math.max(1, Math.floor(cut - top));
    slices.push({ top: Math.floor(top), height });
    top = Math.floor(top) + height;
  }
  return { slices, truncated, scale };
}
