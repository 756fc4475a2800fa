// What the PDF page decides without drawing anything: the params and their defaults, the merge
// page list, the compression estimate, the page-range texts, enablement and the tasks to queue.
import type { FileItem } from "../../../kit/uploader";
import { formatSize } from "../../../kit/uploader/size";
import { joinPath } from "../../../output/paths";
import type { EnqueueInput } from "../../../tasks/queue";
import {
  anchorSpanExpression,
  checkPageExpression,
  formatPageExpression,
  togglePageInExpression,
  countPages,
  parsePageExpression,
  type PageRuns,
  singlePageRun,
} from "../expressions";
import {
  DEFAULT_WATERMARK_ANGLE,
  DEFAULT_WATERMARK_COLOR,
  DEFAULT_WATERMARK_IMAGE_SCALE,
  DEFAULT_WATERMARK_OPACITY,
  DEFAULT_WATERMARK_PLACEMENT,
  DEFAULT_WATERMARK_TEXT,
  type WatermarkFontSize,
  type WatermarkKind,
  type WatermarkLayer,
  type WatermarkOutputMode,
  type WatermarkPageMode,
  type WatermarkTileDensity,
} from "../watermark-options";
import { type PdfTab, tabInfo } from "./tabs";

export interface PdfFile extends FileItem {
  encrypted?: boolean;
}

export type PageNumberStyle = "bottom-center" | "bottom-right" | "top-right";

export interface PdfParams {
  outputDir: string;
  outputName: string;
  pageSize: "fit" | "a4";
  splitMode: "each-page" | "ranges";
  pageRangeStart: string;
  pageRangeEnd: string;
  pageRangeExpr: string;
  compressLevel: "standard" | "strong";
  imageFormat: "png" | "jpeg";
  imageScale: number;
  /** Zero-based, the organised order. */
  pageOrder: number[];
  rotateBy: 90 | 180 | 270;
  rotatePageMode: "all" | "range";
  watermarkText: string;
  watermarkKind: WatermarkKind;
  watermarkImagePath: string;
  watermarkImageScale: number;
  watermarkOpacity: number;
  watermarkColor: string;
  watermarkAngle: number;
  watermarkLayer: WatermarkLayer;
  watermarkFontSize: WatermarkFontSize;
  watermarkPositionX: number;
  watermarkPositionY: number;
  watermarkTiled: boolean;
  watermarkTileDensity: WatermarkTileDensity;
  watermarkPageMode: WatermarkPageMode;
  watermarkOutputMode: WatermarkOutputMode;
  bundlePageNumbers: boolean;
  bundlePageNumberStyle: PageNumberStyle;
  bundlePassword: string;
}

export const DEFAULT_PDF_PARAMS: PdfParams = {
  outputDir: "",
  outputName: "",
  pageSize: "fit",
  splitMode: "each-page",
  pageRangeStart: "1",
  pageRangeEnd: "1",
  pageRangeExpr: "1",
  compressLevel: "standard",
  imageFormat: "png",
  imageScale: 2,
  pageOrder: [],
  rotateBy: 90,
  rotatePageMode: "all",
  watermarkText: DEFAULT_WATERMARK_TEXT,
  watermarkKind: "text",
  watermarkImagePath: "",
  watermarkImageScale: DEFAULT_WATERMARK_IMAGE_SCALE,
  watermarkOpacity: DEFAULT_WATERMARK_OPACITY,
  watermarkColor: DEFAULT_WATERMARK_COLOR,
  watermarkAngle: DEFAULT_WATERMARK_ANGLE,
  watermarkLayer: "over",
  watermarkFontSize: "medium",
  watermarkPositionX: DEFAULT_WATERMARK_PLACEMENT.x,
  watermarkPositionY: DEFAULT_WATERMARK_PLACEMENT.y,
  watermarkTiled: false,
  watermarkTileDensity: "normal",
  watermarkPageMode: "all",
  watermarkOutputMode: "suffix",
  bundlePageNumbers: true,
  bundlePageNumberStyle: "bottom-center",
  bundlePassword: "",
};

// ---- range mode -------------------------------------------------------------------------------

/** Whether the tab's page-range block is set to "指定页码". */
export function inRangeMode(tab: PdfTab, p: PdfParams): boolean {
  if (tab === "split" || tab === "pdf2img" || tab === "extract") return p.splitMode === "ranges";
  if (tab === "rotate") return p.rotatePageMode === "range";
  if (tab === "watermark") return p.watermarkPageMode === "range";
  return false;
}

/** Whether the tab shows the page-range block for this many files. */
export function showsRangeBlock(tab: PdfTab, fileCount: number): boolean {
  if (tab === "rotate") return fileCount === 1;
  return tab === "split" || tab === "pdf2img" || tab === "extract" || tab === "watermark";
}

export function rangeModePatch(tab: PdfTab, range: boolean): Partial<PdfParams> {
  if (tab === "rotate") return { rotatePageMode: range ? "range" : "all" };
  if (tab === "watermark") return { watermarkPageMode: range ? "range" : "all" };
  return { splitMode: range ? "ranges" : "each-page" };
}

export const RANGE_LABELS: Partial<Record<PdfTab, string>> = {
  split: "拆分方式",
  pdf2img: "导出范围",
  extract: "提取范围",
  rotate: "应用范围",
  watermark: "应用范围",
};

/** A start or end field as read on leaving: a whole number within 1..count. */
function wholeIn(text: string, count: number | undefined): number | null {
  const n = Math.floor(Number(text.trim()));
  if (text.trim() === "" || !Number.isFinite(n)) return null;
  return Math.min(Math.max(1, n), count && count > 0 ? count : Number.MAX_SAFE_INTEGER);
}

/**
 * The fields and expression after a start or end field is left: an empty start is 1, an empty
 * end (or one below the start) is the start.
 */
export function commitRangeFields(
  start: string,
  end: string,
  count: number | undefined,
): Pick<PdfParams, "pageRangeStart" | "pageRangeEnd" | "pageRangeExpr"> {
  const s = wholeIn(start, count) ?? 1;
  const e0 = wholeIn(end, count);
  const e = e0 === null || e0 < s ? s : e0;
  return {
    pageRangeStart: String(s),
    pageRangeEnd: String(e),
    pageRangeExpr: s === e ? String(s) : `${s}-${e}`,
  };
}

/** The folding list field, applied: an empty entry becomes "1"; one run also fills the fields. */
export function commitExpressionField(
  text: string,
): Pick<PdfParams, "pageRangeExpr"> & Partial<PdfParams> {
  const expr = text.trim() || "1";
  const run = singlePageRun(expr);
  return run
    ? { pageRangeExpr: expr, pageRangeStart: String(run.start), pageRangeEnd: String(run.end) }
    : { pageRangeExpr: expr };
}

/** The selection after a click: toggled, or with Shift the run from the last clicked page added. */
export function clickSelection(
  expression: string,
  page: number,
  shift: boolean,
  anchor: number | null,
): string {
  if (!shift || anchor === null) return togglePageInExpression(expression, page) || "";
  const runs = parsePageExpression(expression) ?? [];
  const pages = new Set<number>();
  for (const [a, b] of runs) for (let p = a; p <= b; p++) pages.add(p);
  const span = parsePageExpression(anchorSpanExpression(anchor, page)) ?? [];
  for (const [a, b] of span) for (let p = a; p <= b; p++) pages.add(p);
  return formatPageExpression(pages);
}

export const RUN_CHIPS_SHOWN = 6;

export interface RangeSummary {
  /** The check's message, or the reading and several-files texts. */
  check: string;
  valid: boolean;
  /** "连续 …" for one run, "非连续 …" for several, else empty. */
  runsText: string;
  runs: PageRuns;
}

/** What the range block says under its fields. */
export function rangeSummary(
  expression: string,
  fileCount: number,
  pageCount: number | undefined,
  probing: boolean,
): RangeSummary {
  const runs = parsePageExpression(expression) ?? [];
  let check: string;
  let valid: boolean;
  if (fileCount > 1) {
    const c = checkPageExpression(expression);
    valid = c.valid;
    check = c.valid ? "多份 PDF 各自校验页码" : c.message;
  } else if (pageCount === undefined && probing) {
    const c = checkPageExpression(expression);
    valid = c.valid;
    check = c.valid ? "正在读取页数…" : c.message;
  } else {
    const c = checkPageExpression(expression, pageCount);
    valid = c.valid;
    check = c.message;
  }
  let runsText = "";
  if (runs.length === 1) {
    const [a, b] = runs[0];
    runsText = `连续 ${b - a + 1} 页（第 ${a}–${b} 页）`;
  } else if (runs.length > 1) {
    runsText = `非连续共 ${countPages(runs)} 页 · ${runs.length} 段；改起止会覆盖为连续区间`;
  }
  return { check, valid, runsText, runs };
}

// ---- merge pages ------------------------------------------------------------------------------

export interface MergePage {
  /** File id and page index. */
  id: string;
  fileId: string;
  path: string;
  name: string;
  /** From 0. */
  pageIndex: number;
}

const mergePageOf = (f: PdfFile, i: number): MergePage => ({
  id: `${f.id}:${i}`,
  fileId: f.id,
  path: f.path,
  name: f.name,
  pageIndex: i,
});

/** Every page of every file with a known count, in file order. */
export function mergePagesInFileOrder(files: readonly PdfFile[]): MergePage[] {
  return files.flatMap((f) =>
    f.pageCount ? Array.from({ length: f.pageCount }, (_, i) => mergePageOf(f, i)) : [],
  );
}

/**
 * After files came or went or their counts arrived: the pages already listed keep their order,
 * every other page of the listed files (earlier deletions included) follows in file order.
 */
export function rebuildMergePages(
  list: readonly MergePage[],
  files: readonly PdfFile[],
): MergePage[] {
  const all = mergePagesInFileOrder(files);
  if (list.length === 0) return all;
  const present = new Set(all.map((p) => p.id));
  const kept = list.filter((p) => present.has(p.id));
  const keptIds = new Set(kept.map((p) => p.id));
  return [...kept, ...all.filter((p) => !keptIds.has(p.id))];
}

/** Whether every file's count is known (then the page list is what merges). */
export const countsKnown = (files: readonly PdfFile[]) =>
  files.length > 0 && files.every((f) => typeof f.pageCount === "number");

/** Moves `ids` before or after `target`; the order of the moved entries is kept. */
export function moveEntries<T extends { id: string }>(
  list: readonly T[],
  ids: readonly string[],
  target: { id: string; before: boolean },
): T[] {
  if (ids.includes(target.id)) return [...list];
  const moving = list.filter((e) => ids.includes(e.id));
  const rest = list.filter((e) => !ids.includes(e.id));
  const at = rest.findIndex((e) => e.id === target.id);
  if (at < 0) return [...list];
  const index = target.before ? at : at + 1;
  return [...rest.slice(0, index), ...moving, ...rest.slice(index)];
}

/** Without the blank pages, unless that would leave nothing. */
export function withoutBlank<T>(list: readonly T[], isBlank: (entry: T) => boolean): T[] | null {
  const kept = list.filter((e) => !isBlank(e));
  return kept.length === list.length || kept.length === 0 ? null : kept;
}

// ---- compression estimate ---------------------------------------------------------------------

export const IMAGE_HEAVY_BYTES_PER_PAGE = 153600;
const MIXED_BYTES_PER_PAGE = 80 * 1024;

export interface CompressEstimate {
  min: number;
  max: number;
  imageHeavy: boolean;
  note: string;
}

export function compressEstimate(
  size: number,
  pageCount: number,
  level: "standard" | "strong",
): CompressEstimate {
  const perPage = size / Math.max(pageCount, 1);
  const imageHeavy = perPage > IMAGE_HEAVY_BYTES_PER_PAGE;
  if (level === "standard") {
    return imageHeavy
      ? {
          min: 0,
          max: 5,
          imageHeavy,
          note: "扫描件以图片为主，标准档体积变化可能很小；可启用扫描件优化。",
        }
      : { min: 0, max: 8, imageHeavy, note: "纯矢量或文字 PDF 体积变化通常很小，属正常现象。" };
  }
  if (imageHeavy) return { min: 25, max: 65, imageHeavy, note: "扫描件优化通常能显著缩小体积。" };
  if (perPage < MIXED_BYTES_PER_PAGE) {
    return {
      min: -5,
      max: 12,
      imageHeavy,
      note: "以矢量/文字为主；栅格化后体积可能略增，文字清晰度会下降。",
    };
  }
  return { min: 12, max: 45, imageHeavy, note: "混合内容 PDF，扫描件优化通常能减小体积。" };
}

const MIB = 1024 * 1024;

function estimateSize(bytes: number): string {
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}

export const NO_ESTIMATE_TEXT = "有 PDF 了就能预览压成什么样";

/** The estimate line of one file: the reduction and the expected size. */
export function estimateLine(
  size: number,
  pageCount: number,
  level: "standard" | "strong",
): string {
  const { min, max } = compressEstimate(size, pageCount, level);
  let head: string;
  if (min <= 0 && max <= 8) head = `预计可减约 ${Math.max(0, min)}–${max}%`;
  else if (min < 0) head = `预计变化约 ${min}%–${max}%`;
  else head = `预计可减约 ${min}–${max}%`;
  const high = estimateSize(size * (1 - min / 100));
  const low = estimateSize(size * (1 - max / 100));
  return `${head} · ${low === high ? `预计约 ${low}` : `预计约 ${low}–${high}`}`;
}

// ---- status, enablement -----------------------------------------------------------------------

const totalSize = (files: readonly PdfFile[]) => files.reduce((s, f) => s + (f.size || 0), 0);

/** The footer's idle line. */
export function idleStatusText(
  tab: PdfTab,
  files: readonly PdfFile[],
  mergePageCount: number,
): string {
  if (files.length === 0) return "暂无文件";
  const size = formatSize(totalSize(files));
  if (tab === "organize") {
    const n = files[0].pageCount;
    return n === undefined ? `正在读取页数… · ${size}` : `共 ${n} 页 · ${size}`;
  }
  if (tab === "merge") {
    const pages = files.reduce((s, f) => s + (f.pageCount ?? 0), 0);
    return countsKnown(files) && mergePageCount !== pages
      ? `共 ${files.length} 份 · 输出 ${mergePageCount} 页 · ${size}`
      : `共 ${files.length} 份 · ${pages} 页 · ${size}`;
  }
  return `共 ${files.length} 份 · ${size}`;
}

export const WATERMARK_NO_TEXT = "先写点水印字，或改成图片水印";
export const WATERMARK_NO_IMAGE = "先选一张水印图，或改成文字水印";
export const ENCRYPTED_FOOTER = "文件有密码保护，先在阅读器里解开";

/** Why a watermark cannot run, if it cannot. */
export function watermarkRefusal(p: PdfParams): string | undefined {
  if (p.watermarkKind === "image") return p.watermarkImagePath ? undefined : WATERMARK_NO_IMAGE;
  return p.watermarkText.trim() ? undefined : WATERMARK_NO_TEXT;
}

export interface Enablement {
  enabled: boolean;
  /** The button's title when disabled for a reason the user should read. */
  reason?: string;
}

export function enablement(
  tab: PdfTab,
  files: readonly PdfFile[],
  p: PdfParams,
  mergePages: readonly MergePage[],
): Enablement {
  const info = tabInfo(tab);
  if (files.length < info.min) return { enabled: false };
  if (files.some((f) => f.encrypted)) return { enabled: false, reason: ENCRYPTED_FOOTER };
  if (tab === "merge" && countsKnown(files) && mergePages.length === 0) return { enabled: false };
  if (tab === "organize" && p.pageOrder.length === 0) return { enabled: false };
  if (tab === "watermark") {
    const refusal = watermarkRefusal(p);
    if (refusal) return { enabled: false, reason: refusal };
    if (p.watermarkKind === "image" && p.watermarkTiled) return { enabled: false };
  }
  if (showsRangeBlock(tab, files.length) && inRangeMode(tab, p)) {
    const count = files.length === 1 ? files[0].pageCount : undefined;
    const c = checkPageExpression(p.pageRangeExpr, count);
    if (!c.valid) return { enabled: false, reason: c.message };
  }
  return { enabled: true };
}

// ---- tasks ------------------------------------------------------------------------------------

export interface BuildContext {
  /** The setting output.watermarkSuffix. */
  watermarkSuffix: string;
  /** The output name to use for merge and img2pdf (already re-rendered when untouched). */
  outputName: string;
}

export function buildPdfTasks(
  tab: PdfTab,
  files: readonly PdfFile[],
  p: PdfParams,
  mergePages: readonly MergePage[],
  ctx: BuildContext,
): EnqueueInput[] {
  const info = tabInfo(tab);
  if (files.length < info.min) return [];
  const inputs = files.map((f) => f.path);
  if (tab === "merge" || tab === "img2pdf") {
    const name = ctx.outputName.trim() || "output.pdf";
    const params: Record<string, unknown> = { outputPath: joinPath(p.outputDir, name) };
    if (tab === "merge" && mergePages.length > 0) {
      params.mergePages = mergePages.map((m) => ({ path: m.path, pageIndex: m.pageIndex }));
    }
    if (tab === "img2pdf") params.pageSize = p.pageSize;
    return [
      {
        kind: info.kind,
        title: `${info.label} · ${files.length} 份 → ${name}`,
        inputs,
        params,
      },
    ];
  }
  const single = files.length === 1;
  const range = inRangeMode(tab, p);
  let params: Record<string, unknown>;
  switch (tab) {
    case "split":
    case "pdf2img":
    case "extract":
      params = { outputDir: p.outputDir, splitMode: p.splitMode, pageRangeExpr: p.pageRangeExpr };
      if (tab === "pdf2img")
        Object.assign(params, { imageFormat: p.imageFormat, imageScale: p.imageScale });
      break;
    case "compress":
      params = { outputDir: p.outputDir, compressLevel: single ? p.compressLevel : "standard" };
      break;
    case "rotate":
      params = {
        outputDir: p.outputDir,
        rotateBy: p.rotateBy,
        rotatePageMode: single ? p.rotatePageMode : "all",
      };
      if (single && range) params.pageRangeExpr = p.pageRangeExpr;
      break;
    case "watermark":
      params = {
        outputDir: p.outputDir,
        watermarkText: p.watermarkText,
        watermarkKind: p.watermarkKind,
        watermarkImagePath: p.watermarkImagePath,
        watermarkImageScale: p.watermarkImageScale,
        watermarkOpacity: p.watermarkOpacity,
        watermarkColor: p.watermarkColor,
        watermarkAngle: p.watermarkAngle,
        watermarkLayer: p.watermarkLayer,
        watermarkFontSize: p.watermarkFontSize,
        watermarkPositionX: p.watermarkPositionX,
        watermarkPositionY: p.watermarkPositionY,
        watermarkTiled: p.watermarkKind === "image" ? false : p.watermarkTiled,
        watermarkTileDensity: p.watermarkTileDensity,
        watermarkPageMode: p.watermarkPageMode,
        watermarkOutputMode: p.watermarkOutputMode,
        watermarkSuffix: ctx.watermarkSuffix,
      };
      if (range) params.pageRangeExpr = p.pageRangeExpr;
      break;
    case "bundle":
      params = {
        outputDir: p.outputDir,
        compressLevel: p.compressLevel,
        addPageNumbers: p.bundlePageNumbers,
        pageNumberStyle: p.bundlePageNumberStyle,
      };
      if (p.bundlePassword !== "") params.userPassword = p.bundlePassword;
      break;
    case "organize":
      params = { outputDir: p.outputDir, pageIndices: [...p.pageOrder] };
      break;
    default:
      return [];
  }
  const list = tab === "organize" || tab === "bundle" ? files.slice(0, 1) : files;
  return list.map((f) => ({
    kind: info.kind,
    title: `${info.label} · ${f.name}`,
    inputs: [f.path],
    params: { ...params },
  }));
}

// ---- probing ----------------------------------------------------------------------------------

/** Whether the tab probes its files (every tab does with exactly one). */
export const probesFiles = (tab: PdfTab, fileCount: number, probedTabs: ReadonlySet<PdfTab>) =>
  fileCount === 1 || probedTabs.has(tab);

export function probingText(tab: PdfTab, pending: number): string {
  if (pending > 1) return `正在分析 ${pending} 个 PDF 页数…`;
  return tab === "compress" ? "正在分析 PDF，稍候可查看压缩预估…" : "正在读取 PDF 页数…";
}

/** The defaults a known count sets for one file. */
export function countDefaults(tab: PdfTab, count: number): Partial<PdfParams> {
  if (tab === "organize") return { pageOrder: Array.from({ length: count }, (_, i) => i) };
  if (tab === "watermark" || tab === "rotate") {
    const expr = count > 1 ? `1-${count}` : "1";
    return { pageRangeExpr: expr, pageRangeStart: "1", pageRangeEnd: String(count) };
  }
  return {};
}

// ---- large files (PDF to images) --------------------------------------------------------------

const LARGE_BYTES = 50 * MIB;
const MANY_PAGES = 100;

export function largeFileLines(f: PdfFile): string[] {
  const lines: string[] = [];
  if (f.size >= LARGE_BYTES) lines.push(`体积约 ${formatSize(f.size)}（超过 50 MB）`);
  if ((f.pageCount ?? 0) >= MANY_PAGES) lines.push(`共 ${f.pageCount} 页，渲染耗时与内存占用较高`);
  return lines;
}

export const LARGE_FILE_ADVICE = "建议降低清晰度或分批导出，避免内存占用过高";

/** The notice's lines; none when no file is large. */
export function largeFileNotice(files: readonly PdfFile[]): string[] {
  const large = files.filter((f) => largeFileLines(f).length > 0);
  if (large.length === 0) return [];
  if (files.length === 1) return [largeFileLines(files[0]).join("；"), LARGE_FILE_ADVICE];
  const lines = [`${large.length} 个文件体积或页数较大，建议分批处理`];
  if (large.length <= 3)
    for (const f of large) lines.push(`${f.name}：${largeFileLines(f).join("；")}`);
  lines.push(LARGE_FILE_ADVICE);
  return lines;
}
