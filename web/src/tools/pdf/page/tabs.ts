// The ten tabs of the PDF page and what moving between them does to the file list.

export type PdfTab =
  | "merge"
  | "compress"
  | "split"
  | "organize"
  | "rotate"
  | "watermark"
  | "bundle"
  | "img2pdf"
  | "pdf2img"
  | "extract";

export interface PdfTabInfo {
  id: PdfTab;
  toolId: string;
  kind: string;
  label: string;
  short: string;
  input: "pdf" | "image";
  min: number;
  max?: number;
  reorder: boolean;
  perFile: boolean;
  /** One output file for the whole run (its name shows in the name field). */
  single: boolean;
  /** The output is a folder. */
  folder: boolean;
  action: string;
  done: string;
  hint: string;
}

const tab = (
  id: PdfTab,
  toolId: string,
  kind: string,
  [label, short]: [string, string],
  input: "pdf" | "image",
  [min, max]: [number, number | undefined],
  flags: { reorder?: boolean; perFile?: boolean; single?: boolean; folder?: boolean },
  [action, done]: [string, string],
  hint: string,
): PdfTabInfo => ({
  id,
  toolId,
  kind,
  label,
  short,
  input,
  min,
  max,
  reorder: !!flags.reorder,
  perFile: !!flags.perFile,
  single: !!flags.single,
  folder: !!flags.folder,
  action,
  done,
  hint,
});

/** In the order of the tab bar. */
export const PDF_TABS: readonly PdfTabInfo[] = [
  tab(
    "merge",
    "pdf-merge",
    "pdf.merge",
    ["PDF 合并", "合并"],
    "pdf",
    [2, undefined],
    { reorder: true, single: true },
    ["合并并导出", "再合并一份"],
    "多份 PDF 按列表或页预览顺序合成一份",
  ),
  tab(
    "compress",
    "pdf-compress",
    "pdf.compress",
    ["PDF 压缩", "压缩"],
    "pdf",
    [1, undefined],
    { perFile: true },
    ["开始压缩", "再压缩一批"],
    "标准优化体积；单文件可开扫描件优化",
  ),
  tab(
    "split",
    "pdf-split",
    "pdf.split",
    ["PDF 拆分", "拆分"],
    "pdf",
    [1, undefined],
    { perFile: true, folder: true },
    ["开始拆分", "再拆分一份"],
    "按单页或页码范围拆分，支持多份 PDF",
  ),
  tab(
    "organize",
    "pdf-organize",
    "pdf.organize",
    ["整理 PDF", "整理"],
    "pdf",
    [1, 1],
    { perFile: true },
    ["整理并导出", "再整理一份"],
    "单份多页：预览调序、删除空白页",
  ),
  tab(
    "rotate",
    "pdf-rotate",
    "pdf.rotate",
    ["PDF 旋转", "旋转"],
    "pdf",
    [1, undefined],
    { perFile: true },
    ["旋转并导出", "再旋转一批"],
    "单份可指定页码；大预览核对朝向",
  ),
  tab(
    "watermark",
    "pdf-watermark",
    "pdf.watermark",
    ["PDF 水印", "水印"],
    "pdf",
    [1, undefined],
    { perFile: true },
    ["添加水印并导出", "清空并开始新一批"],
    "文字或图片水印；可指定页码与预览",
  ),
  tab(
    "bundle",
    "pdf-bundle",
    "pdf.bundle",
    ["PDF 四件套", "四件套"],
    "pdf",
    [1, 1],
    { perFile: true, single: true },
    ["一键处理并导出", "再处理一份"],
    "压缩 + 页码 + 加密 一键完成，发合同更省心",
  ),
  tab(
    "img2pdf",
    "image-to-pdf",
    "pdf.images",
    ["图片转 PDF", "图→PDF"],
    "image",
    [1, undefined],
    { reorder: true, single: true },
    ["导出 PDF", "再转一份"],
    "支持 PNG / JPG / WEBP / BMP",
  ),
  tab(
    "pdf2img",
    "pdf-to-images",
    "pdf.toImages",
    ["PDF 转图片", "转图片"],
    "pdf",
    [1, undefined],
    { perFile: true, folder: true },
    ["开始导出", "再导出一份"],
    "导出 PNG / JPG；扫描件效果有限",
  ),
  tab(
    "extract",
    "pdf-extract",
    "pdf.extract",
    ["PDF 提文本", "提文本"],
    "pdf",
    [1, undefined],
    { perFile: true },
    ["开始提取", "再提取一份"],
    "电子版抽文字层；扫描件自动本地 OCR，导出 TXT",
  ),
];

export function tabInfo(id: PdfTab): PdfTabInfo {
  return PDF_TABS.find((t) => t.id === id) ?? PDF_TABS[0];
}

export function isPdfTab(id: unknown): id is PdfTab {
  return PDF_TABS.some((t) => t.id === id);
}

export function emptyListTitle(id: PdfTab): string {
  if (id === "img2pdf") return "拖入图片";
  if (id === "organize") return "拖入一份 PDF";
  return "拖入 PDF";
}

/** Tabs that may show the page cards instead of the list. */
export const VIEW_MODE_TABS: ReadonlySet<PdfTab> = new Set([
  "merge",
  "pdf2img",
  "split",
  "extract",
]);
/** Tabs whose files are probed for their page counts (with one file, every tab probes). */
export const PROBED_TABS: ReadonlySet<PdfTab> = new Set([
  "merge",
  "organize",
  "split",
  "pdf2img",
  "extract",
]);
/** Tabs with selectable page cards in range mode. */
export const SELECT_TABS: ReadonlySet<PdfTab> = new Set(["split", "pdf2img", "extract"]);

export const SWITCH_TITLE = "切换 PDF 功能";

export type SwitchPlan =
  { kind: "keep"; keep: number } | { kind: "confirm"; message: string; keep: 0 };

/**
 * What switching does to the list: a tab taking the same input keeps the files up to its
 * maximum; another input type clears them, after the user agrees.
 */
export function planTabSwitch(from: PdfTab, to: PdfTab, fileCount: number): SwitchPlan {
  const a = tabInfo(from);
  const b = tabInfo(to);
  if (a.input === b.input) {
    return { kind: "keep", keep: b.max === undefined ? fileCount : Math.min(fileCount, b.max) };
  }
  if (fileCount === 0) return { kind: "keep", keep: 0 };
  return {
    kind: "confirm",
    message: `切换到「${b.short}」将清空已选的 ${fileCount} 个文件，是否继续？`,
    keep: 0,
  };
}
