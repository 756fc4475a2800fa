// Size estimates shown before anything runs: rough formulas over the file's header metrics.
import { formatSize as formatBytes } from "../../kit/uploader/size";
import { clampQuality, type CompressLevel } from "./levels";

// Estimates are fractional; the size text wants whole bytes.
const formatSize = (bytes: number) => formatBytes(Math.round(bytes));

export interface ImageMetrics {
  size: number;
  width: number;
  height: number;
  format: string;
}

/** A record without pixels would divide by zero: it counts as no metrics. */
export function usableMetrics(m: ImageMetrics | undefined): m is ImageMetrics {
  return !!m && m.width > 0 && m.height > 0 && Number.isFinite(m.size) && m.size >= 0;
}

const normFormat = (f: string) => {
  const l = f.toLowerCase();
  return l === "jpeg" ? "jpg" : l;
};

export interface FileEstimate {
  /** Expected reduction in per cent. */
  reduction: number;
  hint: string;
  /** Expected bytes after. */
  bytes: number;
}

const HINT_DOWNSCALE = "图片较大，会适当缩小，更适合分享与插入文档";
const HINT_BY_QUALITY = "主要通过降低清晰度来减小体积";
const HINT_KEEP_LOOK = "在尽量保持画面的前提下缩小体积";

function baseEstimate(a: number, p: number): { r: number; hint: string } {
  const n = Math.round(8 * p);
  if (a >= 0.26) return { r: 58 + n, hint: "原图体积偏大，重编码后可能明显变小" };
  if (a >= 0.18) return { r: 28 + n, hint: "仍有较可观的压缩空间" };
  if (a >= 0.1) return { r: 12 + n, hint: "已有一定压缩，减幅适中" };
  return { r: Math.round(4 + 6 * p), hint: "已高度压缩，体积变化可能不大" };
}

function compressReduction(
  m: ImageMetrics,
  level: CompressLevel,
  quality: number,
): { r: number; hint: string } {
  const p = (95 - clampQuality(quality)) / 35;
  const a = m.size / (m.width * m.height);
  const longer = Math.max(m.width, m.height);
  const s = level === "strong" && longer > 2048 ? 2048 / longer : 1;
  const l = s * s;
  const downscaled = s < 1;
  const mb = m.size / 1_048_576;
  const fmt = normFormat(m.format);
  const base = baseEstimate(a, p);
  if (level === "strong") {
    if (fmt === "png")
      return {
        r: Math.round(Math.round(58 + 18 * p) * l + 12),
        hint: "较强档会把 PNG 转为 JPG，体积通常能明显变小",
      };
    if (fmt === "bmp") return { r: 82, hint: "位图会转为 JPG，体积通常大幅下降" };
    if (fmt === "jpg" || fmt === "webp") {
      if (downscaled) return { r: Math.min(92, Math.round(base.r * l + 12)), hint: HINT_DOWNSCALE };
      if (mb >= 1.5 || a >= 0.18) return { r: Math.min(88, base.r + 8), hint: base.hint };
      return { r: Math.max(12, Math.round(0.9 * base.r)), hint: HINT_BY_QUALITY };
    }
    if (downscaled || mb >= 1.5)
      return {
        r: Math.round((24 + 24 * p) * l + 10),
        hint: downscaled ? HINT_DOWNSCALE : "在现有基础上进一步压缩",
      };
    return { r: Math.round(12 + 16 * p), hint: HINT_BY_QUALITY };
  }
  if (fmt === "png") return { r: Math.round(10 + 18 * p), hint: HINT_KEEP_LOOK };
  if (fmt === "bmp") return { r: 72, hint: "位图会转为 JPG" };
  if (fmt === "webp") return { r: Math.round(0.52 * base.r), hint: HINT_KEEP_LOOK };
  return base;
}

/** One file's compression estimate; undefined without usable metrics. */
export function compressFileEstimate(
  m: ImageMetrics | undefined,
  level: CompressLevel,
  quality: number,
): FileEstimate | undefined {
  if (!usableMetrics(m)) return undefined;
  const { r, hint } = compressReduction(m, level, quality);
  return { reduction: r, hint, bytes: m.size * (1 - r / 100) };
}

export interface EstimateView {
  /** The line under the level, or "" when only the hint shows. */
  text: string;
  hint: string;
}

export const NO_FILES_HINT = "添加图片后可预览预计体积。";

export interface MetricsState {
  fileCount: number;
  /** Metrics in file order; undefined where none are known (yet). */
  list: readonly (ImageMetrics | undefined)[];
  loading: boolean;
  ready: boolean;
}

/** The compression page's estimate line and hint. */
export function compressEstimateView(
  state: MetricsState,
  level: CompressLevel,
  quality: number,
): EstimateView {
  if (state.fileCount === 0) return { text: "", hint: NO_FILES_HINT };
  if (state.loading) return { text: "正在分析图片…", hint: "" };
  if (!state.ready) return { text: `共 ${state.fileCount} 张，悬停文件行可看单张预估`, hint: "" };
  let before = 0;
  let after = 0;
  const hints: string[] = [];
  for (const m of state.list) {
    const e = compressFileEstimate(m, level, quality);
    if (!e || !m) continue;
    before += m.size;
    after += e.bytes;
    if (!hints.includes(e.hint)) hints.push(e.hint);
  }
  if (hints.length === 0) return { text: "无法预估体积，可直接压", hint: "" };
  const reduction = before > 0 ? Math.max(0, Math.round((1 - after / before) * 100)) : 0;
  const prefix = state.fileCount === 1 ? "预计约" : "预计合计约";
  return {
    text: `${prefix} ${formatSize(after)}（可减约 ${reduction}%） · 当前 ${formatSize(before)}`,
    hint: hints[0],
  };
}

// ---- conversion ----

export type TargetFormat = "png" | "jpg" | "webp";

export interface RangeEstimate {
  min: number;
  max: number;
  hint: string;
}

/** The byte range one file converts to; undefined without usable metrics. */
export function formatFileEstimate(
  m: ImageMetrics | undefined,
  target: TargetFormat,
  quality: number,
): RangeEstimate | undefined {
  if (!usableMetrics(m)) return undefined;
  const n = Math.max(1, m.width * m.height);
  const f = 0.55 + ((clampQuality(quality) - 60) / 35) * 0.7;
  const from = normFormat(m.format);
  if (target === "png") {
    if (from === "png")
      return { min: 0.85 * m.size, max: 1.05 * m.size, hint: "PNG 无损，体积通常差不多" };
    if (from === "bmp")
      return { min: 0.15 * m.size, max: 0.45 * m.size, hint: "BMP 转 PNG 一般会小一截" };
    const d = Math.round(1.15 * n);
    const min = Math.max(d * 0.86, 1.5 * m.size);
    return {
      min,
      max: Math.max(d * 1.14, min),
      hint: "粗估 · JPG 压得紧，转 PNG 照片常会变大；要变小选 WebP",
    };
  }
  const jpg = target === "jpg";
  const hint = jpg ? "JPG 体积看画面复杂度和质量" : "WebP 通常比 JPG 更小一点";
  let min: number;
  let max: number;
  if (from === target) {
    min = 0.7 * m.size;
    max = 1.05 * m.size;
  } else {
    const d = Math.round(n * (jpg ? 0.18 : 0.1) * f);
    const spread = jpg ? 0.28 : 0.18;
    min = d * (1 - spread);
    max = d * (1 + spread);
  }
  min = Math.max(1024, min);
  return { min, max: Math.max(min, max), hint };
}

/** Whether a file of extension `ext` is already in `target` (and is skipped). */
export function alreadyTarget(ext: string, target: TargetFormat): boolean {
  return normFormat(ext) === target;
}

export interface FormatEstimateState extends MetricsState {
  /** File extensions in file order. */
  exts: readonly string[];
}

export function formatEstimateView(
  state: FormatEstimateState,
  target: TargetFormat,
  quality: number,
): EstimateView {
  if (state.fileCount === 0) return { text: "", hint: NO_FILES_HINT };
  const todo = state.exts.flatMap((ext, i) => (alreadyTarget(ext, target) ? [] : [i]));
  if (todo.length === 0)
    return { text: "和目标格式一样，不用转", hint: "改上面的目标格式再转，例如 PNG 或 WebP" };
  if (state.loading) return { text: "正在分析图片…", hint: "" };
  if (!state.ready) return { text: `共 ${state.fileCount} 张，悬停文件行可看单张预估`, hint: "" };
  let source = 0;
  let min = 0;
  let max = 0;
  let hint = "";
  for (const i of todo) {
    const m = state.list[i];
    const e = formatFileEstimate(m, target, quality);
    if (!e || !m) continue;
    source += m.size;
    min += e.min;
    max += e.max;
    hint ||= e.hint;
  }
  // A metrics failure only hides the estimate.
  if (!hint) return { text: "", hint: "" };
  const prefix = todo.length === 1 ? "预计约" : "预计合计约";
  const size =
    max > 0 && (max - min) / max <= 0.28
      ? formatSize((min + max) / 2)
      : `${formatSize(min)}–${formatSize(max)}`;
  const grows = min > source ? " · 可能变大" : "";
  return { text: `${prefix} ${size}（粗估） · 当前 ${formatSize(source)}${grows}`, hint };
}
