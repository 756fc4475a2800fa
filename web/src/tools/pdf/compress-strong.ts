// Raster compression for scans: each page rendered at 1.25 and stored as one JPEG. The page keeps
// its paper size (the JPEG is drawn over a page of the source's size), so printing at actual size
// stays right.
import { PDFDocument } from "@cantoo/pdf-lib";
import { canvasPort } from "../../canvas/port";
import { readBytes, saveBytes } from "../../files";
import { ENCRYPTED_PDF_ERROR_MESSAGE, probePdf, savePdf } from "./document";
import { NO_PAGES_MESSAGE } from "./expressions";
import { PRODUCER } from "./compress";
import { openPdfBytes } from "./pdfjs";
import { releaseCanvas, renderPage } from "./render";

const RASTER_SCALE = 1.25;
const RASTER_QUALITY = 0.72;

export async function compressPdfStrong(
  inputPath: string,
  outputPath: string,
  onProgress?: (page: number, total: number) => void,
): Promise<{ path: string; before: number; after: number }> {
  const bytes = await readBytes(inputPath);
  const before = bytes.length;
  // Like every other compression, an encrypted document is refused rather than rewritten open.
  if ((await probePdf(bytes).catch(() => null))?.encrypted) {
    throw new Error(ENCRYPTED_PDF_ERROR_MESSAGE);
  }
  const source = await openPdfBytes(bytes);
  try {
    if (source.numPages === 0) throw new Error(NO_PAGES_MESSAGE);
    const out = await PDFDocument.create();
    out.setProducer(PRODUCER);
    out.setCreator(PRODUCER);
    for (let p = 1; p <= source.numPages; p++) {
      onProgress?.(p, source.numPages);
      const page = await source.getPage(p);
      try {
        const { canvas, width, height } = await renderPage(page, RASTER_SCALE);
        const jpeg = await canvasPort
          .encode(canvas, "image/jpeg", RASTER_QUALITY)
          .catch(() => null);
        releaseCanvas(canvas);
        if (!jpeg) throw new Error("页面栅格化失败");
        const image = await out.embedJpg(jpeg);
        out.addPage([width, height]).drawImage(image, { x: 0, y: 0, width, height });
      } finally {
        page.cleanup();
      }
    }
    const saved = await savePdf(out);
    await saveBytes(outputPath, saved);
    return { path: outputPath, before, after: saved.length };
  } finally {
    void source.destroy();
  }
}
