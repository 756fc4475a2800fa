// Compression: the standard level rewrites the structure (object streams, emptied information);
// the strong level rasterises every page and is loaded only when first used.
import { readBytes, saveBytes } from "../../files";
import { loadPdfForCopy, savePdf } from "./document";

export type PdfCompressLevel = "standard" | "strong";

export const PDF_COMPRESS_LEVELS: Record<PdfCompressLevel, { label: string; description: string }> =
  {
    standard: { label: "标准", description: "保真优先" },
    strong: { label: "较强", description: "扫描件优化" },
  };

export function isPdfCompressLevel(level: unknown): level is PdfCompressLevel {
  return level === "standard" || level === "strong";
}

/** A stored level that is not one of the two reads as "standard". */
export function readPdfCompressLevel(level: unknown): PdfCompressLevel {
  return isPdfCompressLevel(level) ? level : "standard";
}

/** "strong" only when exactly one file is compressed. */
export function effectivePdfCompressLevel(level: PdfCompressLevel, fileCount: number) {
  return fileCount === 1 ? level : "standard";
}

export interface PdfCompressResult {
  path: string;
  before: number;
  after: number;
  level: PdfCompressLevel;
}

export const PRODUCER = "Quillbox";

export async function compressPdf(
  inputPath: string,
  outputPath: string,
  level: PdfCompressLevel = "standard",
  onProgress?: (page: number, total: number) => void,
): Promise<PdfCompressResult> {
  if (level === "strong") {
    const { compressPdfStrong } = await import("./compress-strong");
    return { ...(await compressPdfStrong(inputPath, outputPath, onProgress)), level };
  }
  const bytes = await readBytes(inputPath);
  const before = bytes.length;
  const doc = await loadPdfForCopy(bytes);
  doc.setTitle("");
  doc.setAuthor("");
  doc.setSubject("");
  doc.setKeywords([]);
  doc.setProducer(PRODUCER);
  doc.setCreator(PRODUCER);
  const out = await savePdf(doc);
  await saveBytes(outputPath, out);
  return { path: outputPath, before, after: out.length, level };
}
