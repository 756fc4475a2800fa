// PDF pages to PNG or JPEG files. A cancellation removes every image this run wrote.
import { canvasPort } from "../../canvas/port";
import { removeFiles, saveBytes } from "../../files";
import { joinPath, stem } from "../../output/paths";
import { NO_PAGES_MESSAGE } from "./expressions";
import { openPdfFile } from "./pdfjs";
import { releaseCanvas, renderPage } from "./render";
import { type PageSelection, selectPages } from "./select";
import type { StepProgress } from "./split";

export class PdfToImagesCanceledError extends Error {
  constructor() {
    super("已取消");
    this.name = "PdfToImagesCanceledError";
  }
}

export type PdfImageFormat = "png" | "jpeg";

export const PDF_IMAGE_SCALES = [
  { value: 1.5, label: "标准" },
  { value: 2, label: "高清" },
  { value: 3, label: "超清" },
] as const;

export interface PdfToImagesOptions extends PageSelection {
  inputPath: string;
  outputDir: string;
  format: PdfImageFormat;
  scale: number;
}

export interface PdfToImagesResult {
  outputDir: string;
  files: string[];
}

const JPEG_QUALITY = 0.92;

export async function pdfToImages(
  o: PdfToImagesOptions,
  onProgress?: StepProgress,
  isCanceled: () => boolean = () => false,
): Promise<PdfToImagesResult> {
  const doc = await openPdfFile(o.inputPath);
  const files: string[] = [];
  const cancel = async () => {
    await removeFiles(files);
    return new PdfToImagesCanceledError();
  };
  try {
    if (doc.numPages === 0) throw new Error(NO_PAGES_MESSAGE);
    const pages = selectPages(o, doc.numPages);
    const base = stem(o.inputPath);
    const ext = o.format === "jpeg" ? "jpg" : "png";
    for (const [i, p] of pages.entries()) {
      if (isCanceled()) throw await cancel();
      onProgress?.(i + 1, pages.length, `渲染第 ${p} 页`);
      const page = await doc.getPage(p);
      try {
        const { canvas } = await renderPage(page, o.scale);
        if (isCanceled()) {
          releaseCanvas(canvas);
          throw await cancel();
        }
        const type = o.format === "jpeg" ? "image/jpeg" : "image/png";
        const bytes = await canvasPort.encode(canvas, type, JPEG_QUALITY).catch(() => null);
        releaseCanvas(canvas);
        if (!bytes) throw new Error("图片编码失败");
        const path = joinPath(o.outputDir, `img-${base}-p${String(p).padStart(3, "0")}.${ext}`);
        await saveBytes(path, bytes);
        files.push(path);
      } finally {
        page.cleanup();
      }
    }
  } finally {
    void doc.destroy();
  }
  if (isCanceled()) throw await cancel();
  if (files.length === 0) throw new Error("未生成任何图片");
  return { outputDir: o.outputDir, files };
}
