// The pure rules of the automatic folders: which watcher owns a file, which files are left alone,
// the task a file becomes, and the advice a failed task gets.
import { fileName, joinPath, stem } from "../output/paths";
import { expandTemplate } from "../output/template";
import type { Region } from "../tools/cleanup/regions";
import type { FolderWatcher } from "./watchers";

/** Paths compared the way the native watcher compares them: slashes, no trailing ones, lower case. */
export function comparablePath(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

/** `folder` itself or a folder above `path` (both comparable). */
function isWithin(path: string, folder: string): boolean {
  return folder !== "" && (path === folder || path.startsWith(`${folder}/`));
}

/** The watcher with the longest folder holding `path`; the first in the list on a tie. */
export function owningWatcher(
  path: string,
  watchers: readonly FolderWatcher[],
): FolderWatcher | undefined {
  const p = comparablePath(path);
  let best: FolderWatcher | undefined;
  let bestLength = -1;
  for (const w of watchers) {
    const folder = comparablePath(w.path.trim());
    if (isWithin(p, folder) && folder.length > bestLength) {
      best = w;
      bestLength = folder.length;
    }
  }
  return best;
}

const IGNORED_NAMES = new Set(["thumbs.db", "desktop.ini"]);
const PARTIAL_ENDINGS = [
  ".part",
  ".tmp",
  ".temp",
  ".crdownload",
  ".download",
  ".partial",
  ".!ut",
  ".bc!",
  ".swp",
  ".swo",
];

/** Downloads in progress, editor and office lock files, system files and our own results. */
export function isIgnoredFile(path: string, outputDir: string): boolean {
  if (outputDir && isWithin(comparablePath(path), comparablePath(outputDir))) return true;
  const name = fileName(path);
  const lower = name.toLowerCase();
  if (!name || name.startsWith(".") || name.startsWith("~$")) return true;
  if (IGNORED_NAMES.has(lower) || lower.includes(".tmp.")) return true;
  return PARTIAL_ENDINGS.some((e) => lower.endsWith(e));
}

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "webp", "bmp"]);
const extOf = (path: string) => {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
};
export const isImageFile = (path: string) => IMAGE_EXTENSIONS.has(extOf(path));
export const isPdfFile = (path: string) => path.toLowerCase().endsWith(".pdf");

export interface AutoTask {
  kind: string;
  title: string;
  inputs: string[];
  params: Record<string, unknown>;
}

export interface TaskNaming {
  ocrName: string;
  mergeName: string;
  dateFormat: string;
  now?: Date;
}

const automatic = { fromFolderWatch: true, folderWatchRetry: 0 };

/**
 * The task for one file of `watcher` writing into `outputDir`; null when the file does not suit
 * the action or there is no folder to write into. `regions` are the preset's marks, for the
 * preset clean-up.
 */
export function buildFolderWatchTask(
  path: string,
  watcher: FolderWatcher,
  outputDir: string,
  naming: TaskNaming,
  regions?: Region[],
): AutoTask | null {
  if (!outputDir) return null;
  const name = fileName(path);
  const image = isImageFile(path);
  const one = (kind: string, label: string, params: Record<string, unknown>): AutoTask => ({
    kind,
    title: `自动 · ${label} · ${name}`,
    inputs: [path],
    params: { ...params, ...automatic },
  });
  switch (watcher.action) {
    case "image.ocr": {
      if (!image) return null;
      const file = expandTemplate(naming.ocrName, {
        name,
        base: stem(name),
        index: 1,
        dateFormat: naming.dateFormat,
        now: naming.now,
      });
      return one("image.ocr", "识别", { outputPath: joinPath(outputDir, file) });
    }
    case "image.compress": {
      if (!image) return null;
      const strong = watcher.imageCompressLevel === "strong";
      return one("image.compress", "压图", {
        outputDir,
        compressLevel: strong ? "strong" : "standard",
        jpegQuality: strong ? 72 : 85,
        targetBytes: null,
        forceWebp: false,
      });
    }
    case "pdf.compress":
      if (!isPdfFile(path)) return null;
      return one("pdf.compress", "压 PDF", { outputDir, compressLevel: watcher.pdfCompressLevel });
    case "image.cleanup.stripMeta":
      if (!image) return null;
      return one("image.cleanup", "洗掉隐藏信息", {
        outputDir,
        mode: "stripMeta",
        mosaicBlock: 12,
        regionsByPath: {},
      });
    case "image.cleanup.preset":
      if (!image || !regions?.length) return null;
      return one("image.cleanup", "清角标", {
        outputDir,
        mode: "aiErase",
        mosaicBlock: 12,
        regionsByPath: { [path]: regions },
      });
    default:
      return null;
  }
}

/** One merge of the batch's PDFs; null when fewer than two are PDFs or there is no folder. */
export function buildMergeTask(
  paths: readonly string[],
  outputDir: string,
  naming: TaskNaming,
): AutoTask | null {
  const pdfs = paths.filter(isPdfFile);
  if (!outputDir || pdfs.length < 2) return null;
  const file = expandTemplate(naming.mergeName, {
    name: "合并",
    base: "合并",
    index: 1,
    dateFormat: naming.dateFormat,
    now: naming.now,
  });
  return {
    kind: "pdf.merge",
    title: `自动 · 合并 · ${pdfs.length} 本`,
    inputs: pdfs,
    params: { outputPath: joinPath(outputDir, file), ...automatic },
  };
}

export type SkipReason = "need-mark" | "pick-mark" | "bad-mark" | "need-model" | "enqueue-fail";

export const SKIP_REASON_TEXT: Readonly<Record<SkipReason, string>> = {
  "need-mark": "先去「去水印」存一套标记",
  "pick-mark": "设置里选一套标记",
  "bad-mark": "这套标记失效了，换一套或重存",
  "need-model": "先装消除模型（设置 → 扩展）",
  "enqueue-fail": "入队失败了，打开设置看看",
};

// First match wins; "ort" only as a word, so "report" or "Unsupported" stay unmatched.
const NEXT_STEPS: [RegExp, string][] = [
  [/模型|还没装|侧栏.*装|lama|onnx 文件/i, "先装消除模型（设置 → 扩展）"],
  [/标记|预设|框|regions|先去/i, "先去「去水印」存一套标记"],
  [/打不开|读不|加载|SecurityError|tainted|格式/i, "另存一份再丢进来"],
  [/权限|存不|写入|保存失败|磁盘|只读/, "看看结果夹能不能写"],
  [/取消|terminate/i, "你取消了，想办再丢进来"],
  [/推理|onnx|\bort\b|Session|Tensor|卡住/i, "抹的时候卡住了，再丢一张试试"],
];
export const FALLBACK_NEXT_STEP = "侧栏有原因，改改再丢一张";

/** What to do after an automatic task failed with `error`. */
export function folderWatchNextStep(error: string): string {
  return NEXT_STEPS.find(([re]) => re.test(error))?.[1] ?? FALLBACK_NEXT_STEP;
}
