// The extraction file, as pure functions: a page's text items assembled into lines, the header,
// page blocks and trailer, and the summary the task views show.
import { stem } from "../../output/paths";
import { isCjkChar } from "../text/text-clean";

export const EMPTY_PAGE_TEXT = "(本页未检测到可提取文字)";
export const OCR_MARK = "（本页经 OCR）";

export interface TextItem {
  str: string;
  transform: number[];
}

const BASELINE_TOLERANCE = 4;
const WORD_CHAR = /[A-Za-z0-9]/;

/** One page's items joined: a new line when the baseline moves, a blank between two words. */
export function assemblePageText(items: TextItem[]): string {
  let text = "";
  let baseline: number | undefined;
  for (const item of items) {
    if (!item.str) continue;
    const y = item.transform[5];
    if (baseline !== undefined && Math.abs(y - baseline) > BASELINE_TOLERANCE) {
      text += "\n";
    } else if (text !== "" && !text.endsWith("\n")) {
      const last = text.trimEnd().slice(-1);
      const first = item.str[0];
      const cjk = isCjkChar(last) && isCjkChar(first);
      if (!cjk && WORD_CHAR.test(last) && WORD_CHAR.test(first)) text += " ";
    }
    text += item.str;
    baseline = y;
  }
  return text.trim();
}

export interface PageText {
  page: number;
  /** null: the page has no text. */
  text: string | null;
  fromOcr: boolean;
}

export interface ExtractText {
  text: string;
  charCount: number;
}

/** The whole file: header, one block per selected page, and the trailer. */
export function buildExtractText(source: string, pages: PageText[]): ExtractText {
  const ocrPages = pages.filter((p) => p.fromOcr).length;
  const blocks = pages
    .map((p) => {
      const mark = ocrPages > 0 && p.fromOcr ? OCR_MARK : "";
      return `--- 第 ${p.page} 页${mark} ---\n\n${p.text ?? EMPTY_PAGE_TEXT}`;
    })
    .join("\n\n");
  const header = [
    "# Quillbox PDF 提文本",
    "",
    `来源: ${stem(source)}.pdf`,
    `页数: ${pages.length}`,
    ...(ocrPages > 0 ? [`扫描页 OCR: ${ocrPages} 页`] : []),
    "",
    "",
  ].join("\n");
  let trailer = "";
  if (pages.every((p) => p.text === null)) {
    trailer = "\n\n提示: 未识别到文字。若仍是扫描件，可尝试「PDF 转图片」后提高清晰度再 OCR。";
  } else if (ocrPages > 0) {
    trailer = "\n\n说明: 部分或全部页面无文字层，已用本地 OCR 识别。";
  }
  return { text: header + blocks + trailer, charCount: blocks.replace(/\s/g, "").length };
}

/** How the task views sum up a finished extraction. */
export function extractSummary(
  pageCount: number,
  emptyPages: number,
  ocrPages: number,
  charCount: number,
): string {
  if (emptyPages >= pageCount) return `共 ${pageCount} 页，未识别到文字`;
  if (ocrPages > 0) return `共 ${pageCount} 页 · OCR ${ocrPages} 页 · ${charCount} 字`;
  return `共 ${pageCount} 页 · ${charCount} 字`;
}
