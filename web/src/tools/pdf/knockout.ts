// The stamp knock-out: the light background around a stamp becomes transparent, so the stamp
// lets the text beneath show. A flood fill from the border through a queue of pixel indices
// visits each pixel at most once; an almost white stamp that would nearly vanish stays whole.
import { canvasPort, type PortCanvas } from "../../canvas/port";
import { readBytes } from "../../files";
import { convertFileSrc } from "../../shell-api";
import { base64, type Pixels } from "./render";
import { checkPixelBudget, decodeMime } from "./raster-image";

export type Rgba = Pixels;

const VISIBLE_ALPHA = 24;
const CLEAR_ALPHA = 8;
const LIGHT = 0.72;
const GREYISH = 0.14;
const KEEP_SHARE = 0.08;

function countVisible(data: Uint8ClampedArray): number {
  let n = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] >= VISIBLE_ALPHA) n++;
  return n;
}

/**
 * Knocks out the background reached from the border, in place when it is kept. Background: alpha
 * below 8, or luminance ≥ 0.72 with chroma ≤ 0.14. The result is used when nothing was visible
 * before or at least 8 % of the visible pixels remain; otherwise the pixels are left untouched.
 */
export function knockOutStampPixels(img: Rgba): { knockedOut: boolean } {
  const { width, height, data } = img;
  const total = width * height;
  if (total === 0) return { knockedOut: false };
  const before = countVisible(data);
  // Luminance in 0..255 scale: 0.72 × 255 = 183.6; chroma 0.14 × 255 = 35.7.
  const lightMin = LIGHT * 255;
  const chromaMax = GREYISH * 255;
  const isBackground = (p: number) => {
    const i = p * 4;
    if (data[i + 3] < CLEAR_ALPHA) return true;
    const r = data[i];
    const g = data[i + 1];
    const b = data[i + 2];
    const hi = r > g ? (r > b ? r : b) : g > b ? g : b;
    const lo = r < g ? (r < b ? r : b) : g < b ? g : b;
    return hi - lo <= chromaMax && 0.2126 * r + 0.7152 * g + 0.0722 * b >= lightMin;
  };

  const seen = new Uint8Array(total);
  const queue = new Int32Array(total);
  let head = 0;
  let tail = 0;
  const visit = (p: number) => {
    if (seen[p]) return;
    seen[p] = 1;
    if (isBackground(p)) queue[tail++] = p;
  };
  for (let x = 0; x < width; x++) {
    visit(x);
    visit((height - 1) * width + x);
  }
  for (let y = 0; y < height; y++) {
    visit(y * width);
    visit(y * width + width - 1);
  }
  while (head < tail) {
    const p = queue[head++];
    const x = p % width;
    if (x > 0) visit(p - 1);
    if (x < width - 1) visit(p + 1);
    if (p >= width) visit(p - width);
    if (p < total - width) visit(p + width);
  }

  // Pixels the fill reached are the queue's first `tail` entries.
  let cleared = 0;
  for (let k = 0; k < tail; k++) if (data[queue[k] * 4 + 3] >= VISIBLE_ALPHA) cleared++;
  const after = before - cleared;
  if (before > 0 && after / before < KEEP_SHARE) return { knockedOut: false };
  for (let k = 0; k < tail; k++) data[queue[k] * 4 + 3] = 0;
  return { knockedOut: true };
}

export interface StampResult {
  /** PNG. */
  bytes: Uint8Array;
  dataUrl: string;
  knockedOut: boolean;
}

export const STAMP_LOAD_MESSAGE = "章图片加载失败";
export const STAMP_INVALID_MESSAGE = "章图片无效";
export const STAMP_NO_CANVAS_MESSAGE = "无法处理章图片";
export const STAMP_EXPORT_MESSAGE = "章图导出失败";
export const STAMP_KNOCKED_OUT_NOTE = "浅底去掉了，盖上去能透出底下的字";
export const STAMP_KEPT_NOTE = "这张偏浅，原样留下了，不然容易抠没";

async function decodeStamp(path: string): Promise<PortCanvas> {
  const attempt = async (bytes: Uint8Array) => {
    checkPixelBudget(bytes, STAMP_INVALID_MESSAGE);
    return canvasPort.decode(bytes, decodeMime(bytes, path));
  };
  try {
    return await attempt(await readBytes(path));
  } catch (e) {
    if (e instanceof Error && e.message === STAMP_INVALID_MESSAGE) throw e;
  }
  try {
    const response = await fetch(convertFileSrc(path));
    if (!response.ok) throw new Error(STAMP_LOAD_MESSAGE);
    return await attempt(new Uint8Array(await response.arrayBuffer()));
  } catch (e) {
    if (e instanceof Error && e.message === STAMP_INVALID_MESSAGE) throw e;
    throw new Error(STAMP_LOAD_MESSAGE);
  }
}

async function knockOutFile(path: string): Promise<StampResult> {
  const canvas = await decodeStamp(path);
  try {
    if (canvas.width < 1 || canvas.height < 1) throw new Error(STAMP_INVALID_MESSAGE);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error(STAMP_NO_CANVAS_MESSAGE);
    const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
    const { knockedOut } = knockOutStampPixels(pixels);
    if (knockedOut) ctx.putImageData(pixels, 0, 0);
    const png = await canvasPort.encode(canvas, "image/png").catch(() => null);
    if (!png) throw new Error(STAMP_EXPORT_MESSAGE);
    return { bytes: png, dataUrl: `data:image/png;base64,${base64(png)}`, knockedOut };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

// One entry, for the last path asked: the page and the runner share the result.
let cached: { path: string; result: Promise<StampResult> } | null = null;

export function knockOutStamp(path: string): Promise<StampResult> {
  if (cached?.path === path) return cached.result;
  const entry = { path, result: knockOutFile(path) };
  cached = entry;
  entry.result.catch(() => {
    if (cached === entry) cached = null;
  });
  return entry.result;
}
