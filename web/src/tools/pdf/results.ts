// How the task views read a finished compression or merge.
import { formatSize } from "../../kit/uploader/size";
import type { PdfCompressLevel } from "./compress";

const GROWN_NOTE: Record<PdfCompressLevel, string> = {
  standard: "纯矢量 PDF 结构优化后体积可能略增；扫描件标准档效果可能有限",
  strong: "矢量内容栅格化后体积可能略增，可改回「标准档」",
};
const SAME_NOTE: Record<PdfCompressLevel, string> = {
  standard: "体积几乎不变，多为纯矢量/文字 PDF",
  strong: "体积几乎不变",
};
export const STRONG_LEVEL_OFFER = "几乎没变小？试试扫描件优化。";

export function pdfCompressResultText(
  before: number,
  after: number,
  level: PdfCompressLevel,
): string {
  const sizes = `${formatSize(before)} → ${formatSize(after)}`;
  let text: string;
  if (after < before) text = `${sizes}（减小 ${Math.round((1 - after / before) * 100)}%）`;
  else if (after > before) text = `${sizes}（体积略增 · ${GROWN_NOTE[level]}）`;
  else text = `${sizes}（体积不变 · ${SAME_NOTE[level]}）`;
  return level === "strong" ? `${text} · 已栅格化，不适合纯文字 PDF` : text;
}

/** A standard result that saved less than 8 % offers the raster level. */
export function offersStrongLevel(before: number, after: number, level: PdfCompressLevel): boolean {
  return level === "standard" && before > 0 && after / before > 0.92;
}

/** What the user reads when files were skipped. */
export function mergeSummary(mergedCount: number, skipped: { name: string }[]): string {
  return `已合并 ${mergedCount} 份，跳过 ${skipped.length} 个损坏文件：${skipped.map((s) => s.name).join("、")}`;
}
