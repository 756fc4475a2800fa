// Rendering pages on white, the blank-page test, thumbnails with their shared cache, and one
// page on its own.
import { canvasPort, type PortCanvas } from "../../canvas/port";
import { fileStat } from "../../files";
import { INVALID_PAGE_MESSAGE } from "./expressions";
import { openPdfFile, type PDFPageProxy } from "./pdfjs";

export interface PageRender {
  canvas: PortCanvas;
  /** The page's size in points at scale 1. */
  width: number;
  height: number;
  scale: number;
}

export const NO_CANVAS_MESSAGE = "无法创建画布";

/** Renders at `scale` onto an opaque white canvas of floor(width) × floor(height) pixels. */
export async function renderPage(page: PDFPageProxy, scale: number): Promise<PageRender> {
  const base = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale });
  const canvas = canvasPort.create(Math.floor(viewport.width), Math.floor(viewport.height));
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error(NO_CANVAS_MESSAGE);
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  await page.render({ canvasContext: ctx, viewport, background: "#ffffff" }).promise;
  return { canvas, width: base.width, height: base.height, scale };
}

export function renderPageToWidth(page: PDFPageProxy, width: number): Promise<PageRender> {
  return renderPage(page, width / page.getViewport({ scale: 1 }).width);
}

export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

const INK_LEVEL = 248;
const BLANK_INK_SHARE = 0.003;

/** About 64 × 64 samples; a sample is ink when any of red, green, blue is below 248. */
export function isLikelyBlankPixels({ width, height, data }: Pixels): boolean {
  if (width <= 0 || height <= 0) return true;
  const k = Math.max(1, Math.floor(width / 64));
  const m = Math.max(1, Math.floor(height / 64));
  let samples = 0;
  let ink = 0;
  for (let y = 0; y < height; y += m) {
    for (let x = 0; x < width; x += k) {
      const i = (y * width + x) * 4;
      samples++;
      if (data[i] < INK_LEVEL || data[i + 1] < INK_LEVEL || data[i + 2] < INK_LEVEL) ink++;
    }
  }
  return ink / samples < BLANK_INK_SHARE;
}

export function isLikelyBlank(canvas: PortCanvas): boolean {
  if (canvas.width <= 0 || canvas.height <= 0) return true;
  const ctx = canvas.getContext("2d");
  if (!ctx) return false;
  return isLikelyBlankPixels(ctx.getImageData(0, 0, canvas.width, canvas.height));
}

/** Frees a canvas's pixels at once rather than when it is collected. */
export function releaseCanvas(canvas: PortCanvas): void {
  canvas.width = 0;
  canvas.height = 0;
}

export interface ThumbnailEntry {
  pageNumber: number;
  dataUrl: string | null;
  isLikelyBlank: boolean;
  error?: string;
}

/** Least recently used first out; a hit makes an entry the newest. */
export class LruCache<K, V> {
  private readonly map = new Map<K, V>();
  constructor(private readonly limit: number) {}
  get(key: K): V | undefined {
    const value = this.map.get(key);
    if (value !== undefined) {
      this.map.delete(key);
      this.map.set(key, value);
    }
    return value;
  }
  set(key: K, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value as K);
  }
  has(key: K): boolean {
    return this.map.has(key);
  }
  get size(): number {
    return this.map.size;
  }
}

export const THUMBNAIL_CACHE_LIMIT = 240;
const thumbnailCache = new LruCache<string, ThumbnailEntry>(THUMBNAIL_CACHE_LIMIT);

const THUMBNAIL_QUALITY = 0.72;
const YIELD_EVERY = 4;

export function base64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

async function dataUrlOf(canvas: PortCanvas): Promise<string> {
  let jpeg: Uint8Array | null = null;
  try {
    jpeg = await canvasPort.encode(canvas, "image/jpeg", THUMBNAIL_QUALITY);
  } catch {
    jpeg = null;
  }
  if (jpeg) return `data:image/jpeg;base64,${base64(jpeg)}`;
  const png = await canvasPort.encode(canvas, "image/png");
  if (!png) throw new Error("预览失败");
  return `data:image/png;base64,${base64(png)}`;
}

export interface ThumbnailOptions {
  maxWidth?: number;
  onProgress?: (entries: Map<number, ThumbnailEntry>) => void;
  isCanceled?: () => boolean;
}

const yieldToLoop = () => new Promise<void>((r) => setTimeout(r, 0));
const messageOf = (e: unknown, fallback: string) =>
  e instanceof Error && e.message ? e.message : fallback;

/**
 * Thumbnails of the given pages (from 1), cached across calls by file version, page and width.
 * A page that fails keeps its error in its entry; the call itself does not fail.
 */
export async function getThumbnails(
  path: string,
  pageNumbers: number[],
  { maxWidth = 120, onProgress, isCanceled }: ThumbnailOptions = {},
): Promise<Map<number, ThumbnailEntry>> {
  const pages = [...new Set(pageNumbers.filter((p) => Number.isInteger(p) && p >= 1))].sort(
    (a, b) => a - b,
  );
  const entries = new Map<number, ThumbnailEntry>();
  const report = () => onProgress?.(new Map(entries));
  const failAll = (pending: number[], error: string) => {
    for (const p of pending)
      entries.set(p, { pageNumber: p, dataUrl: null, isLikelyBlank: false, error });
  };

  let version: string;
  try {
    const stat = await fileStat(path);
    version = `${stat.size}\u0000${stat.modifiedMs}`;
  } catch (e) {
    failAll(pages, messageOf(e, "预览失败"));
    report();
    return entries;
  }
  const keyOf = (p: number) => `${path}\u0000${version}\u0000${p}\u0000${maxWidth}`;
  const missing: number[] = [];
  for (const p of pages) {
    const hit = thumbnailCache.get(keyOf(p));
    if (hit) entries.set(p, hit);
    else missing.push(p);
  }
  if (missing.length === 0 || entries.size > 0) report();
  if (missing.length === 0) return entries;

  let doc;
  try {
    doc = await openPdfFile(path);
  } catch (e) {
    failAll(missing, messageOf(e, "预览失败"));
    report();
    return entries;
  }
  try {
    let rendered = 0;
    for (const p of missing) {
      if (isCanceled?.()) return entries;
      if (p > doc.numPages) {
        const entry = {
          pageNumber: p,
          dataUrl: null,
          isLikelyBlank: false,
          error: INVALID_PAGE_MESSAGE,
        };
        entries.set(p, entry);
        thumbnailCache.set(keyOf(p), entry);
        continue;
      }
      try {
        const page = await doc.getPage(p);
        try {
          const { canvas } = await renderPageToWidth(page, maxWidth);
          const entry = {
            pageNumber: p,
            dataUrl: await dataUrlOf(canvas),
            isLikelyBlank: isLikelyBlank(canvas),
          };
          releaseCanvas(canvas);
          entries.set(p, entry);
          thumbnailCache.set(keyOf(p), entry);
        } finally {
          page.cleanup();
        }
      } catch (e) {
        entries.set(p, {
          pageNumber: p,
          dataUrl: null,
          isLikelyBlank: false,
          error: messageOf(e, "预览失败"),
        });
      }
      if (++rendered % YIELD_EVERY === 0) {
        report();
        await yieldToLoop();
      }
    }
    if (!isCanceled?.()) report();
    return entries;
  } finally {
    void doc.destroy();
  }
}

/** One page rendered to a width, with its blank test; refuses a page outside the document. */
export async function renderSinglePage(
  path: string,
  pageNumber: number,
  maxWidth: number,
): Promise<PageRender & { isLikelyBlank: boolean }> {
  const doc = await openPdfFile(path);
  try {
    if (!Number.isInteger(pageNumber) || pageNumber < 1 || pageNumber > doc.numPages) {
      throw new Error(INVALID_PAGE_MESSAGE);
    }
    const page = await doc.getPage(pageNumber);
    try {
      const render = await renderPageToWidth(page, maxWidth);
      return { ...render, isLikelyBlank: isLikelyBlank(render.canvas) };
    } finally {
      page.cleanup();
    }
  } finally {
    void doc.destroy();
  }
}
