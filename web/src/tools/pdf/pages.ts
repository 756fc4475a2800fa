// Rotation and page organisation of one document, and the wrappers the runners use.
import { degrees, PDFDocument } from "@cantoo/pdf-lib";
import { readBytes, saveBytes } from "../../files";
import { joinPath, stem } from "../../output/paths";
import { ORGANIZE_SUFFIX, ROTATE_SUFFIX } from "../../output/predict";
import { loadMutablePdf, savePdf } from "./document";
import { INVALID_PAGE_MESSAGE, NO_PAGES_MESSAGE } from "./expressions";

export interface PdfSource {
  name: string;
  bytes: Uint8Array;
}

function checkIndices(indices: number[], count: number): void {
  if (count === 0) throw new Error(NO_PAGES_MESSAGE);
  for (const i of indices) {
    if (!Number.isInteger(i) || i < 0 || i >= count) throw new Error(INVALID_PAGE_MESSAGE);
  }
}

/** Turns the given pages (all when none are given) by `rotateBy` degrees on top of their own. */
export async function rotatePdfBytes(
  source: PdfSource,
  rotateBy: number,
  pageIndices?: number[],
): Promise<Uint8Array> {
  const doc = await loadMutablePdf(source.bytes);
  const count = doc.getPageCount();
  const targets = pageIndices ?? doc.getPageIndices();
  checkIndices(targets, count);
  for (const i of new Set(targets)) {
    const page = doc.getPage(i);
    const angle = (((page.getRotation().angle + rotateBy) % 360) + 360) % 360;
    page.setRotation(degrees(angle));
  }
  return savePdf(doc);
}

/** The pages in the given order; a page may repeat, pages not listed are dropped. */
export async function organizePdfBytes(
  source: PdfSource,
  pageIndices: number[],
): Promise<Uint8Array> {
  if (pageIndices.length === 0) throw new Error("至少保留一页");
  const src = await loadMutablePdf(source.bytes);
  checkIndices(pageIndices, src.getPageCount());
  const out = await PDFDocument.create();
  for (const page of await out.copyPages(src, pageIndices)) out.addPage(page);
  return savePdf(out);
}

async function rewrite(
  inputPath: string,
  suffix: string,
  target: { outputPath?: string; outputDir: string },
  change: (source: PdfSource) => Promise<Uint8Array>,
): Promise<string> {
  const bytes = await readBytes(inputPath);
  const out = await change({ name: inputPath, bytes });
  const path = target.outputPath || joinPath(target.outputDir, `${stem(inputPath)}${suffix}.pdf`);
  await saveBytes(path, out);
  return path;
}

export function rotatePdfFile(
  inputPath: string,
  rotateBy: number,
  pageIndices: number[] | undefined,
  target: { outputPath?: string; outputDir: string },
): Promise<string> {
  return rewrite(inputPath, ROTATE_SUFFIX, target, (s) => rotatePdfBytes(s, rotateBy, pageIndices));
}

export function organizePdfFile(
  inputPath: string,
  pageIndices: number[],
  target: { outputPath?: string; outputDir: string },
): Promise<string> {
  return rewrite(inputPath, ORGANIZE_SUFFIX, target, (s) => organizePdfBytes(s, pageIndices));
}
