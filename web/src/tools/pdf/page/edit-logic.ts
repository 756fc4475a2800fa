// The black-out page's decisions: regions drawn on the preview, what the status line says and
// when a task can be queued.
import type { PdfRegion } from "../edit";

export type EditMode = "blackout" | "stamp";

export interface EditParams {
  outputDir: string;
  mode: EditMode;
  regions: Required<PdfRegion>[];
  coverColor: string;
  stampImagePath: string;
  stampScale: number;
  stampOpacity: number;
  stampX: number;
  stampY: number;
  stampAllPages: boolean;
  pageIndex: number;
}

export const DEFAULT_EDIT_PARAMS: EditParams = {
  outputDir: "",
  mode: "blackout",
  regions: [],
  coverColor: "#000000",
  stampImagePath: "",
  stampScale: 0.22,
  stampOpacity: 0.92,
  stampX: 0.5,
  stampY: 0.72,
  stampAllPages: true,
  pageIndex: 0,
};

/** The smallest width and height, as a share of the page, that makes a drag a region. */
export const MIN_DRAWN_REGION = 0.01;
export const REGIONS_NOTE = "圈过的页会转成图片导出，框住的内容会被彻底抹掉";

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function regionId(now = Date.now(), random = Math.random): string {
  let tail = "";
  while (tail.length < 5) tail += Math.floor(random() * 36).toString(36);
  return `r-${now.toString(36)}-${tail}`;
}

/** The rectangle between two points of a drag, clamped to the page. */
export function dragRect(a: { x: number; y: number }, b: { x: number; y: number }) {
  const x1 = clamp01(Math.min(a.x, b.x));
  const y1 = clamp01(Math.min(a.y, b.y));
  const x2 = clamp01(Math.max(a.x, b.x));
  const y2 = clamp01(Math.max(a.y, b.y));
  return { x: x1, y: y1, w: x2 - x1, h: y2 - y1 };
}

/** The region a finished drag makes on the page, or null when it is too small. */
export function regionFromDrag(
  a: { x: number; y: number },
  b: { x: number; y: number },
  pageIndex: number,
  id = regionId(),
): Required<PdfRegion> | null {
  const r = dragRect(a, b);
  if (r.w < MIN_DRAWN_REGION || r.h < MIN_DRAWN_REGION) return null;
  return { id, pageIndex, ...r };
}

export function editStatusText(p: Pick<EditParams, "mode" | "regions" | "stampImagePath">): string {
  const n = p.regions.length;
  if (p.mode === "stamp" && p.stampImagePath) return n > 0 ? `圈了 ${n} 处 · 还要盖章` : "准备盖章";
  return n > 0 ? `圈了 ${n} 处` : "先框一下要挡的";
}

export function canQueueEdit(
  hasFile: boolean,
  p: Pick<EditParams, "outputDir" | "mode" | "regions" | "stampImagePath">,
): boolean {
  if (!hasFile || !p.outputDir.trim()) return false;
  return (p.mode === "stamp" && !!p.stampImagePath) || p.regions.length > 0;
}

/** The stamp's width on the preview, in percent of the page's width. */
export const stampPreviewWidth = (scale: number) => Math.min(90, Math.max(8, scale * 100));

export const pageCounterText = (index: number, count: number | undefined) =>
  count ? `第 ${index + 1} / ${count} 页` : "—";
