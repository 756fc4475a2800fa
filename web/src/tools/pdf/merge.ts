// Merging whole files, or page by page in a given order. One bad file never sinks the merge
// while another gives pages; the skipped files travel in the result.
import { PDFDocument } from "@cantoo/pdf-lib";
import { readBytes, saveBytes } from "../../files";
import { stem } from "../../output/paths";
import { loadPdfForCopy, savePdf } from "./document";

export interface MergePageEntry {
  path: string;
  /** Zero-based. */
  pageIndex: number;
}

export interface MergeSkipped {
  path: string;
  name: string;
  error: string;
}

export interface MergeResult {
  path: string;
  mergedCount: number;
  skipped: MergeSkipped[];
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function skippedEntry(path: string, e: unknown): MergeSkipped {
  return { path, name: stem(path), error: messageOf(e) };
}

async function mergeFiles(paths: string[], out: PDFDocument): Promise<Omit<MergeResult, "path">> {
  if (paths.length < 2) throw new Error("请选择至少两份 PDF");
  const skipped: MergeSkipped[] = [];
  let mergedCount = 0;
  for (const path of paths) {
    try {
      const src = await loadPdfForCopy(await readBytes(path));
      const pages = await out.copyPages(src, src.getPageIndices());
      for (const page of pages) out.addPage(page);
      mergedCount++;
    } catch (e) {
      skipped.push(skippedEntry(path, e));
    }
  }
  if (out.getPageCount() === 0) {
    throw new Error(skipped.length ? `所有文件均无法合并：${skipped[0].error}` : "合并结果为空");
  }
  return { mergedCount, skipped };
}

async function mergeByPages(
  entries: MergePageEntry[],
  out: PDFDocument,
): Promise<Omit<MergeResult, "path">> {
  // Each source is loaded once however many of its pages are taken.
  const loaded = new Map<string, Promise<PDFDocument>>();
  const failed = new Map<string, MergeSkipped>();
  const contributed = new Set<string>();
  for (const { path, pageIndex } of entries) {
    if (failed.has(path)) continue;
    try {
      let src = loaded.get(path);
      if (!src) {
        src = readBytes(path).then(loadPdfForCopy);
        loaded.set(path, src);
      }
      const doc = await src;
      if (!Number.isInteger(pageIndex) || pageIndex < 0 || pageIndex >= doc.getPageCount()) {
        throw new Error(`页码无效：第 ${pageIndex + 1} 页`);
      }
      const [page] = await out.copyPages(doc, [pageIndex]);
      out.addPage(page);
      contributed.add(path);
    } catch (e) {
      failed.set(path, skippedEntry(path, e));
    }
  }
  const skipped = [...failed.values()];
  if (out.getPageCount() === 0) {
    throw new Error(skipped.length ? `所有页面均无法合并：${skipped[0].error}` : "合并结果为空");
  }
  return { mergedCount: contributed.size, skipped };
}

/** The merged document's bytes; `pages`, when given and not empty, fixes the order page by page. */
export async function mergePdfBytes(
  paths: string[],
  pages?: MergePageEntry[],
): Promise<{ bytes: Uint8Array; mergedCount: number; skipped: MergeSkipped[] }> {
  const out = await PDFDocument.create();
  const result = pages?.length ? await mergeByPages(pages, out) : await mergeFiles(paths, out);
  return { ...result, bytes: await savePdf(out) };
}

export async function mergePdf(
  paths: string[],
  outputPath: string,
  pages?: MergePageEntry[],
): Promise<MergeResult> {
  const { bytes, mergedCount, skipped } = await mergePdfBytes(paths, pages);
  await saveBytes(outputPath, bytes);
  return { path: outputPath, mergedCount, skipped };
}
