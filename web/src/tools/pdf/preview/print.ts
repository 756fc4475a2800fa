// Printing PDF files: their pages laid out as A4 sheets in a container that only paper shows,
// then the web view's own print panel.
import { invoke } from "../../../shell-api";
import { openPdfFile } from "../pdfjs";
import { getThumbnails, type ThumbnailEntry } from "../render";
import {
  PRINT_ROOT_ID,
  type PrintedFile,
  type PrintFile,
  type PrintOptions,
  printSheets,
  printStyle,
} from "./print-layout";

export { type PrintFile, type PrintOptions, type PrintScale, printScaleOf } from "./print-layout";

export const PRINT_RENDER_WIDTH = 1200;

export interface PrintDeps {
  /** A file's page count; 0 when it cannot be read. */
  pageCount(path: string): Promise<number>;
  pageImages(path: string, pageNumbers: number[]): Promise<Map<number, ThumbnailEntry>>;
  /** Opens the system print panel over the main window. */
  print(): Promise<void>;
}

async function countPages(path: string): Promise<number> {
  const doc = await openPdfFile(path);
  try {
    return doc.numPages;
  } finally {
    void doc.destroy();
  }
}

export const defaultPrintDeps: PrintDeps = {
  pageCount: countPages,
  pageImages: (path, pages) => getThumbnails(path, pages, { maxWidth: PRINT_RENDER_WIDTH }),
  print: () => invoke<null>("print_current_webview").then(() => undefined),
};

/**
 * Lays the files out for paper and opens the print panel. The layout stays in the page until
 * the next print replaces it: the panel prints after this has returned.
 */
export async function printPdfFiles(
  files: PrintFile[],
  options: PrintOptions,
  deps: PrintDeps = defaultPrintDeps,
): Promise<void> {
  const printed: PrintedFile[] = [];
  for (const file of files.filter((f) => f.path)) {
    const pageCount = await deps.pageCount(file.path).catch(() => 0);
    const numbers = Array.from({ length: pageCount }, (_, i) => i + 1);
    const pages = pageCount > 0 ? await deps.pageImages(file.path, numbers) : new Map();
    printed.push({ name: file.name, pageCount, pages });
  }
  document.getElementById(PRINT_ROOT_ID)?.remove();
  const root = document.createElement("div");
  root.id = PRINT_ROOT_ID;
  root.innerHTML = `<style>${printStyle(options.scale)}</style>${printSheets(printed, options.includeCover).join("")}`;
  document.body.append(root);
  await deps.print();
}
