// PDF to Word: the native layout conversion when the system has one, else (or when its result is
// nearly empty) the PDF's own text layer written as a plain Word file.
import { errorText } from "../../tasks/queue";
import { joinPath, stem } from "../../output/paths";
import { assemblePageText, type TextItem } from "../pdf/extract-text";
import { openPdfFile, type PDFDocumentProxy } from "../pdf/pdfjs";
import { docxMeaningfulChars, pdfToDocx, statSize, writeTextDocx } from "./commands";

/** A layout result with fewer meaningful characters than this is redone from the text layer. */
export const PDF_TO_WORD_EMPTY_CHAR_THRESHOLD = 48;
const TEXT_LAYER_MIN_CHARS = 8;
export const CREEP_TICK_MS = 160;

export const CANCELED_TEXT = "已取消";
export const NO_PAGES_TEXT = "PDF 没有页面";
export const NEARLY_EMPTY_TEXT = "这份几乎读不出字，换「提取文字」或先 OCR 再试";
// The native side's answer when no converter is installed: on this system there is none to
// install, so a failing text layer explains the failure better.
const NOT_INSTALLED_PREFIX = "还没安装转换功能。";

const PAGE_TEXT = "正在整理正文…";
const ALMOST_DONE = "快好了…";

export type Report = (percent: number, text: string) => void;

export interface PdfToWordResult {
  inputPath: string;
  outputPath: string;
  beforeBytes: number;
  afterBytes: number;
  mode: "layout" | "text-layer";
  meaningfulChars: number;
}

/**
 * A bar that creeps towards its target while a step of unknown length runs: 7 % of the
 * remaining way per tick (at least 0.5), stopping 0.4 short of the end.
 */
export function creepingProgress(report: Report, tickMs = CREEP_TICK_MS) {
  let timer: ReturnType<typeof setInterval> | undefined;
  const stop = () => {
    clearInterval(timer);
    timer = undefined;
  };
  const start = (from: number, to: number, text: string) => {
    stop();
    const end = Math.max(from + 1, to);
    let value = from;
    report(Math.round(value), text);
    timer = setInterval(() => {
      const next = value + Math.max(0.5, (end - value) * 0.07);
      value = end - next <= 0.6 ? end - 0.4 : next;
      report(Math.round(value), text);
    }, tickMs);
  };
  return { start, stop };
}

/** Digits, Latin letters and CJK ideographs: what makes a page readable. */
export function meaningfulCharCount(text: string): number {
  let n = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0) ?? 0;
    if (
      (c >= 0x30 && c <= 0x39) ||
      (c >= 0x41 && c <= 0x5a) ||
      (c >= 0x61 && c <= 0x7a) ||
      (c >= 0x3400 && c <= 0x9fff)
    )
      n++;
  }
  return n;
}

const isTextItem = (item: unknown): item is TextItem =>
  typeof (item as TextItem).str === "string" && Array.isArray((item as TextItem).transform);

/** The pages' texts, an empty line between pages. */
export function documentText(pages: string[]): string {
  return pages
    .filter((p) => p !== "")
    .join("\n\n")
    .trim();
}

// Pages asked of the worker ahead of the one being assembled: each answer then waits on the
// worker alone, not on a round trip.
const PAGES_AHEAD = 4;

async function pageText(doc: PDFDocumentProxy, number: number): Promise<string> {
  const page = await doc.getPage(number);
  try {
    const content = await page.getTextContent();
    return assemblePageText(content.items.flatMap((it) => (isTextItem(it) ? [it] : [])));
  } finally {
    page.cleanup();
  }
}

async function readTextLayer(
  input: string,
  report: Report,
  isCanceled: () => boolean,
): Promise<string> {
  const doc = await openPdfFile(input);
  const ahead = new Map<number, Promise<string>>();
  try {
    const count = doc.numPages;
    if (count === 0) throw new Error(NO_PAGES_TEXT);
    const pages: string[] = [];
    for (let i = 1; i <= count; i++) {
      if (isCanceled()) throw new Error(CANCELED_TEXT);
      report(Math.min(88, 42 + Math.round((i / Math.max(1, count)) * 40)), PAGE_TEXT);
      for (let j = i; j <= Math.min(count, i + PAGES_AHEAD); j++) {
        if (ahead.has(j)) continue;
        const text = pageText(doc, j);
        // A page asked for ahead and never awaited (a cancel, a failure) fails quietly.
        text.catch(() => {});
        ahead.set(j, text);
      }
      pages.push(await ahead.get(i)!);
      ahead.delete(i);
    }
    return documentText(pages);
  } finally {
    await doc.destroy();
  }
}

/** Writes the text layer of `input` to `target` as a Word file; answers its character count. */
export async function textLayerToDocx(
  input: string,
  target: string,
  report: Report,
  isCanceled: () => boolean,
): Promise<number> {
  report(42, PAGE_TEXT);
  const text = await readTextLayer(input, report, isCanceled);
  const count = meaningfulCharCount(text);
  if (count < TEXT_LAYER_MIN_CHARS) throw new Error(NEARLY_EMPTY_TEXT);
  report(90, "正在写成 Word…");
  await writeTextDocx(target, text);
  return count;
}

export async function convertPdfToDocxSmart(
  inputPath: string,
  outputDir: string,
  onProgress?: Report,
  isCanceled: () => boolean = () => false,
  chosenPath?: string,
): Promise<PdfToWordResult> {
  const report: Report = onProgress ?? (() => {});
  const target = chosenPath || joinPath(outputDir, `${stem(inputPath)}.docx`);
  const creep = creepingProgress(report);
  const checkCanceled = () => {
    if (isCanceled()) {
      creep.stop();
      throw new Error(CANCELED_TEXT);
    }
  };

  creep.start(12, 34, "准备转换…");
  checkCanceled();
  creep.start(35, 78, "正在转成 Word…");
  let layout: Awaited<ReturnType<typeof pdfToDocx>> | undefined;
  let rejection: string | undefined;
  try {
    layout = await pdfToDocx(inputPath, outputDir);
  } catch (e) {
    rejection = errorText(e);
  } finally {
    creep.stop();
  }
  checkCanceled();

  if (layout) {
    const chars = await docxMeaningfulChars(layout.outputPath);
    if (chars >= PDF_TO_WORD_EMPTY_CHAR_THRESHOLD) {
      report(95, ALMOST_DONE);
      return { ...layout, mode: "layout", meaningfulChars: chars };
    }
    const count = await textLayerToDocx(inputPath, layout.outputPath, report, isCanceled);
    const afterBytes = await statSize(layout.outputPath);
    report(96, ALMOST_DONE);
    return { ...layout, afterBytes, mode: "text-layer", meaningfulChars: count };
  }

  let count: number;
  try {
    count = await textLayerToDocx(inputPath, target, report, isCanceled);
  } catch (e) {
    const own = errorText(e);
    if (own === CANCELED_TEXT || !rejection || rejection.startsWith(NOT_INSTALLED_PREFIX)) throw e;
    throw new Error(rejection);
  }
  const [afterBytes, beforeBytes] = await Promise.all([statSize(target), statSize(inputPath)]);
  report(96, ALMOST_DONE);
  return {
    inputPath,
    outputPath: target,
    beforeBytes,
    afterBytes,
    mode: "text-layer",
    meaningfulChars: count,
  };
}
