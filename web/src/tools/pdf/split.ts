// Splitting: one file per page, or one file of the pages an expression selects.
import { PDFDocument } from "@cantoo/pdf-lib";
import { readBytes, saveBytes } from "../../files";
import { joinPath, stem } from "../../output/paths";
import { loadPdfForCopy, savePdf } from "./document";
import { NO_PAGES_MESSAGE, rangeExpression, resolvePageExpression } from "./expressions";

export interface SplitOptions {
  inputPath: string;
  outputDir: string;
  /** "each-page", or any other mode for the page expression (the page sends "ranges"). */
  mode: string;
  pageRangeExpr?: string;
  pageRangeStart?: string;
  pageRangeEnd?: string;
}

export interface SplitResult {
  outputDir: string;
  files: string[];
}

export type StepProgress = (done: number, total: number, label: string) => void;

/** "5" for one page, "5-8" for one unbroken run, else the pages joined with "_". */
export function splitLabel(pages: number[]): string {
  if (pages.length === 1) return String(pages[0]);
  const unbroken = pages.every((p, i) => i === 0 || p === pages[i - 1] + 1);
  return unbroken ? `${pages[0]}-${pages[pages.length - 1]}` : pages.join("_");
}

async function pagesAsPdf(src: PDFDocument, indices: number[]): Promise<Uint8Array> {
  const out = await PDFDocument.create();
  for (const page of await out.copyPages(src, indices)) out.addPage(page);
  return savePdf(out);
}

/** Same-named files are replaced; a cancellation stops between pages, keeping those written. */
export async function splitPdf(
  options: SplitOptions,
  onProgress?: StepProgress,
  isCanceled?: () => boolean,
): Promise<SplitResult> {
  const src = await loadPdfForCopy(await readBytes(options.inputPath));
  const total = src.getPageCount();
  if (total === 0) throw new Error(NO_PAGES_MESSAGE);
  const base = stem(options.inputPath);
  const files: string[] = [];
  const write = async (label: string, indices: number[]) => {
    const path = joinPath(options.outputDir, `split-${base}-p${label}.pdf`);
    await saveBytes(path, await pagesAsPdf(src, indices));
    files.push(path);
  };

  if (options.mode === "each-page") {
    for (let i = 1; i <= total; i++) {
      if (isCanceled?.()) break;
      onProgress?.(i, total, `拆分第 ${i} 页`);
      await write(String(i).padStart(3, "0"), [i - 1]);
    }
  } else {
    const expr = rangeExpression(
      options.pageRangeExpr ?? "",
      options.pageRangeStart ?? "",
      options.pageRangeEnd ?? "",
    );
    const indices = resolvePageExpression(expr, total);
    onProgress?.(1, 1, `导出 ${indices.length} 页`);
    await write(splitLabel(indices.map((i) => i + 1)), indices);
  }
  return { outputDir: options.outputDir, files };
}
