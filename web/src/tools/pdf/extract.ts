// Text extraction: each page's text layer assembled into lines, pages without one recognised from
// a rendering when asked, all written as one text file.
import { canvasPort } from "../../canvas/port";
import { removeFiles, saveBytes, saveText } from "../../files";
import { joinPath, stem } from "../../output/paths";
import type { OcrResult } from "../ocr/client";
import { NO_PAGES_MESSAGE } from "./expressions";
import { assemblePageText, buildExtractText, type PageText, type TextItem } from "./extract-text";
import { openPdfFile } from "./pdfjs";
import { releaseCanvas, renderPage } from "./render";
import { type PageSelection, selectPages } from "./select";
import type { StepProgress } from "./split";

export const CANCELED_MESSAGE = "已取消";

export interface ExtractOptions extends PageSelection {
  inputPath: string;
  outputDir: string;
  ocrFallback?: boolean;
  /** Recognition of image files; progress as (percent already mapped, message). */
  recognize?: (
    paths: string[],
    onProgress: (percent: number, message: string) => void,
  ) => Promise<OcrResult[]>;
}

export interface ExtractResult {
  path: string;
  charCount: number;
  pageCount: number;
  emptyPages: number;
  ocrPages: number;
  usedOcr: boolean;
}

const OCR_SCALE = 2;
const OCR_QUALITY = 0.9;

export async function pdfExtractText(
  o: ExtractOptions,
  onProgress?: StepProgress,
  isCanceled: () => boolean = () => false,
): Promise<ExtractResult> {
  const doc = await openPdfFile(o.inputPath);
  const texts: PageText[] = [];
  try {
    if (doc.numPages === 0) throw new Error(NO_PAGES_MESSAGE);
    const pages = selectPages(o, doc.numPages);
    const count = pages.length;
    for (const [i, p] of pages.entries()) {
      if (isCanceled()) throw new Error(CANCELED_MESSAGE);
      onProgress?.(i + 1, count, `提取第 ${p} 页文字层`);
      const page = await doc.getPage(p);
      try {
        const content = await page.getTextContent();
        const items = content.items.filter(
          (it) => "str" in it && Array.isArray(it.transform),
        ) as TextItem[];
        const text = assemblePageText(items);
        texts.push({ page: p, text: text || null, fromOcr: false });
      } finally {
        page.cleanup();
      }
    }

    const empty = texts.filter((t) => t.text === null);
    if ((o.ocrFallback ?? true) && empty.length > 0 && o.recognize) {
      const folder = joinPath(o.outputDir, `.quillbox-extract-ocr-${Date.now().toString(36)}`);
      const images: string[] = [];
      const byImage = new Map<string, PageText>();
      const total = count + empty.length;
      try {
        for (const [j, entry] of empty.entries()) {
          if (isCanceled()) throw new Error(CANCELED_MESSAGE);
          onProgress?.(count + j + 1, total, `渲染扫描页 ${entry.page} 供 OCR`);
          const page = await doc.getPage(entry.page);
          try {
            const { canvas } = await renderPage(page, OCR_SCALE);
            const jpeg = await canvasPort
              .encode(canvas, "image/jpeg", OCR_QUALITY)
              .catch(() => null);
            releaseCanvas(canvas);
            if (!jpeg) throw new Error("图片编码失败");
            const path = joinPath(folder, `p${String(entry.page).padStart(4, "0")}.jpg`);
            await saveBytes(path, jpeg);
            images.push(path);
            byImage.set(path, entry);
          } finally {
            page.cleanup();
          }
        }
        onProgress?.(total, total, "正在 OCR 识别扫描页…");
        const results = await o.recognize(images, (percent, message) =>
          onProgress?.(total, total, `${message}（${percent}%）`),
        );
        if (isCanceled()) throw new Error(CANCELED_MESSAGE);
        for (const r of results) {
          const entry = byImage.get(r.path);
          if (entry && r.success && r.text.trim() !== "") {
            entry.text = r.text.trim();
            entry.fromOcr = true;
          }
        }
      } finally {
        // The images, then their emptied folder: nothing of the fallback stays behind.
        await removeFiles(images);
        await removeFiles([folder]);
      }
    }
  } finally {
    void doc.destroy();
  }

  const built = buildExtractText(o.inputPath, texts);
  const path = joinPath(o.outputDir, `${stem(o.inputPath)}.txt`);
  await saveText(path, built.text);
  const ocrPages = texts.filter((t) => t.fromOcr).length;
  return {
    path,
    charCount: built.charCount,
    pageCount: texts.length,
    emptyPages: texts.filter((t) => t.text === null).length,
    ocrPages,
    usedOcr: ocrPages > 0,
  };
}
