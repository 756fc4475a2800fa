// Figures of a document: its page estimate, its statistics line, and the constants of its exports.

export const CHARS_PER_PAGE = 700;
export const CONFIRM_LONG_IMAGE_PAGES = 40;
export const PDF_PAGE_LIMIT = 80;
export const LONG_DOCUMENT_PAGES = 12;
export const PREVIEW_DELAY_MS = 200;
export const STATS_DELAY_MS = 300;
export const IMAGE_WAIT_MS = 12_000;
export const EXPORT_WIDTH = 720;
export const EXPORT_PIXEL_RATIO = 2;
export const NEW_DOCUMENT_STEM = "文稿";

export function estimatePages(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : Math.max(1, Math.ceil(trimmed.length / CHARS_PER_PAGE));
}

const CJK = /[\u4e00-\u9fff\u3400-\u4dbf\uf900-\ufaff\u3000-\u303f\uff00-\uffef]/g;

export function statisticsLine(text: string): string {
  const lines = text === "" ? 0 : text.split("\n").length;
  const words = (text.match(CJK)?.length ?? 0) + (text.match(/[A-Za-z0-9]+/g)?.length ?? 0);
  return `${lines} 行 · ${words} 字 · ${text.length} 字符`;
}

/** CR LF and lone CR become LF. */
export const normalizeNewlines = (text: string) => text.replace(/\r\n?/g, "\n");
