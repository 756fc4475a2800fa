// Which tool handles files that arrive from outside, decided by the first file's extension.
import { IMAGE_EXTS } from "../kit/uploader/items";
import { extension } from "../output/paths";
import { findTool, isSupportedOn } from "./catalogue";
import type { DroppedRoute, RouteCandidate } from "./ops";

const c = (actionId: string, label: string, toolId: string): RouteCandidate => ({
  actionId,
  label,
  toolId,
});

const toMarkdown = (): RouteCandidate => ({
  ...c("to-markdown", "转 Markdown", "doc-to-md"),
  needsExtension: "markitdown",
});

const PDF = (): RouteCandidate[] => [
  c("compress", "压缩体积", "pdf-compress"),
  c("merge", "合并文档", "pdf-merge"),
  c("edit", "涂黑盖章", "pdf-edit"),
  c("split", "拆分", "pdf-split"),
  c("extract", "提取文本", "pdf-extract"),
  c("to-images", "转为图片", "pdf-to-images"),
  c("organize", "整理页面", "pdf-organize"),
  c("rotate", "旋转", "pdf-rotate"),
  c("watermark", "加水印", "pdf-watermark"),
  toMarkdown(),
];

const IMAGE = (): RouteCandidate[] => [
  c("cleanup", "去水印", "image-cleanup"),
  c("ocr", "识别文字", "image-ocr"),
  c("compress", "压缩", "image-compress"),
  c("format", "换格式", "image-format"),
  c("to-pdf", "转为 PDF", "image-to-pdf"),
];

const SHEET_EXTS = new Set(["xlsx", "xls", "xlsm", "xlsb"]);
const OFFICE_TO_PDF: Record<string, string> = { docx: "word-to-pdf", pptx: "ppt-to-pdf" };

function supported(toolId: string, platform: string): boolean {
  const tool = findTool(toolId);
  return tool !== undefined && isSupportedOn(tool, platform);
}

function candidatesFor(ext: string, count: number, platform: string): RouteCandidate[] {
  if (ext === "pdf") return PDF();
  if (IMAGE_EXTS.includes(ext)) return IMAGE();
  if (SHEET_EXTS.has(ext)) {
    const list = [
      c("to-csv", "转 CSV", "excel-to-csv"),
      toMarkdown(),
      count >= 2 ? c("merge", "合并", "excel-merge") : c("split", "拆分", "excel-split"),
    ];
    if (ext === "xlsx" && supported("excel-to-pdf", platform))
      list.unshift(c("to-pdf", "转 PDF", "excel-to-pdf"));
    return list;
  }
  if (ext === "docx" || ext === "doc" || ext === "pptx" || ext === "ppt") {
    const toPdf = OFFICE_TO_PDF[ext];
    return toPdf && supported(toPdf, platform)
      ? [c("to-pdf", "转 PDF", toPdf), toMarkdown()]
      : [toMarkdown()];
  }
  return [];
}

/** The route of a list of outside paths on the platform named by `platform`. */
export function routeOutsidePaths(paths: readonly string[], platform: string): DroppedRoute {
  const list = [...paths];
  if (list.length === 0) return { mode: "direct", toolId: "file-rename", paths: list };
  // A folder dropped with a trailing separator is still a folder, not a name with a dot.
  const ext = extension(list[0].replace(/[\\/]+$/, ""));
  if (ext === "md" || ext === "markdown")
    return { mode: "direct", toolId: "markdown-doc", paths: list };
  const candidates = candidatesFor(ext, list.length, platform);
  if (candidates.length === 0) return { mode: "direct", toolId: "file-rename", paths: list };
  if (candidates.length === 1) return { mode: "direct", toolId: candidates[0].toolId, paths: list };
  return { mode: "choose", candidates, paths: list };
}
