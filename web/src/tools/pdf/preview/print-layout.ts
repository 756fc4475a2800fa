// The paper layout of printed PDF files: one A4 sheet per cover and per page, escaped for HTML,
// with the rules that show it on paper only.
import type { ThumbnailEntry } from "../render";

export const PRINT_ROOT_ID = "qb-print-root";

export type PrintScale = "fit" | "100" | "90" | "75";

export const PRINT_SCALES: readonly PrintScale[] = ["fit", "100", "90", "75"];

export interface PrintFile {
  path: string;
  name: string;
}

export interface PrintOptions {
  scale: PrintScale;
  includeCover: boolean;
}

/** A stored scale that is not one of ours prints to fit. */
export const printScaleOf = (value: unknown): PrintScale =>
  PRINT_SCALES.includes(value as PrintScale) ? (value as PrintScale) : "fit";

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

export interface PrintedFile {
  name: string;
  pageCount: number;
  pages: Map<number, ThumbnailEntry>;
}

const sheet = (inner: string) => `<section class="qb-print-sheet">${inner}</section>`;

/** One sheet per cover and per page, in file order. */
export function printSheets(files: PrintedFile[], includeCover: boolean): string[] {
  const sheets: string[] = [];
  for (const { name, pageCount, pages } of files) {
    if (pageCount <= 0) {
      sheets.push(sheet(`<p>无法打印：${escapeHtml(name)}</p>`));
      continue;
    }
    if (includeCover) {
      sheets.push(sheet(`<h1>${escapeHtml(name)}</h1><p>共 ${pageCount} 页</p>`));
    }
    for (let d = 1; d <= pageCount; d++) {
      const entry = pages.get(d);
      sheets.push(
        entry?.dataUrl
          ? sheet(`<img src="${escapeHtml(entry.dataUrl)}" alt="">`)
          : sheet(`<p>第 ${d} 页：${escapeHtml(entry?.error || "无法渲染")}</p>`),
      );
    }
  }
  return sheets;
}

/** The paper rules; on screen the container never shows. */
export function printStyle(scale: PrintScale): string {
  const image =
    scale === "fit"
      ? "max-width: 100%; max-height: 257mm; width: auto; height: auto;"
      : `width: ${scale}%; height: auto;`;
  return `
#${PRINT_ROOT_ID} { display: none; }
@media print {
  @page { size: A4; margin: 0; }
  html, body { height: auto !important; margin: 0 !important; background: #fff !important; }
  body > :not(#${PRINT_ROOT_ID}) { display: none !important; }
  #${PRINT_ROOT_ID} { display: block; color: #000; }
  #${PRINT_ROOT_ID} .qb-print-sheet {
    box-sizing: border-box; width: 210mm; min-height: 297mm; padding: 20mm;
    outline: 1px solid #bbb; outline-offset: -1px; background: #fff;
    break-after: page; page-break-after: always; break-inside: avoid;
  }
  #${PRINT_ROOT_ID} .qb-print-sheet:last-child { break-after: auto; page-break-after: auto; }
  #${PRINT_ROOT_ID} h1 { margin: 0 0 12mm; font-size: 18pt; }
  #${PRINT_ROOT_ID} p { margin: 0 0 12mm; font-size: 11pt; line-height: 1.6; }
  #${PRINT_ROOT_ID} img { display: block; margin: 0 auto; ${image} }
}`;
}
