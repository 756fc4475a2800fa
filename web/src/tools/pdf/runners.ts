// The runners of the PDF document kinds. Each checks for cancellation before every step and
// loads pdf-lib and pdf.js only in its body, so the page's first load stays light.
import type { OutputNameSettings } from "../../output/predict";
import { compressSuffix } from "../../output/predict";
import { joinPath, stem } from "../../output/paths";
import type { TaskRunner } from "../../tasks/queue";
import { cancellable, firstInput } from "../../tasks/runner-steps";
import type { OcrSettings } from "../ocr/client";

export interface PdfRunnerDeps {
  outputNames(): OutputNameSettings;
  /** The folder used when a task names none. */
  defaultOutputDir(): Promise<string>;
  /** The recognition settings, read when a run needs them. */
  ocrSettings(): OcrSettings;
}

// Scripted checks (the end-to-end suites) reach the renderer as the PDF pages do.
const qb = (globalThis as { __qb?: Record<string, unknown> }).__qb;
if (qb) {
  qb.pdfRender = () => import("./render");
  qb.pdfPreview = () => import("./preview/scripted");
}

export const INVALID_LEVEL_MESSAGE = "无效的压缩档位";

export const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The label of a reported step, as in "拆分第 3 页 (3/12)…". */
export function stepText(label: string, done: number, total: number): string {
  return `${label} (${done}/${total})…`;
}

export function createPdfRunners(deps: PdfRunnerDeps): Record<string, TaskRunner> {
  const outputDir = async (params: Record<string, unknown>) =>
    text(params.outputDir) || (await deps.defaultOutputDir());

  const rangeOf = (params: Record<string, unknown>) => ({
    mode: text(params.splitMode),
    pageRangeExpr: text(params.pageRangeExpr),
    pageRangeStart: text(params.pageRangeStart),
    pageRangeEnd: text(params.pageRangeEnd),
  });

  const merge = cancellable(async (ctx, step) => {
    const { mergePdfBytes } = await import("./merge");
    const { saveBytes } = await import("../../files");
    const paths = ctx.task.inputs;
    const params = ctx.task.params;
    const pages = Array.isArray(params.mergePages)
      ? (params.mergePages as { path: string; pageIndex: number }[])
      : undefined;
    step(15, `读取 ${paths.length} 个文件…`);
    step(45, pages?.length ? `按页合并 (${pages.length} 页)…` : `合并页面 (1/${paths.length})…`);
    const merged = await mergePdfBytes(paths, pages);
    step(92, "写入输出文件…");
    const output = text(params.outputPath);
    await saveBytes(output, merged.bytes);
    return {
      output,
      paramsPatch: {
        mergeMergedCount: merged.mergedCount,
        mergeSkipped: merged.skipped.map(({ name, error }) => ({ name, error })),
      },
    };
  });

  const images = cancellable(async (ctx, step) => {
    const { imagesToPdfBytes } = await import("./images-to-pdf");
    const { saveBytes } = await import("../../files");
    const paths = ctx.task.inputs;
    const params = ctx.task.params;
    step(20, `加载 ${paths.length} 张图片…`);
    step(50, `排版页面 (1/${paths.length})…`);
    const bytes = await imagesToPdfBytes(paths, params.pageSize === "a4" ? "a4" : "fit");
    step(95, "导出 PDF…");
    const output = text(params.outputPath);
    await saveBytes(output, bytes);
    return { output };
  });

  const compress = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const params = ctx.task.params;
    const level = params.compressLevel ?? "standard";
    if (level !== "standard" && level !== "strong") throw new Error(INVALID_LEVEL_MESSAGE);
    const strong = level === "strong";
    step(20, strong ? "分析 PDF 页面…" : "分析 PDF 结构…");
    const { compressPdf } = await import("./compress");
    const output =
      text(params.outputPath) ||
      joinPath(await outputDir(params), `${stem(input)}${compressSuffix(deps.outputNames())}.pdf`);
    step(50, strong ? "较强压缩中（栅格化页面）…" : "标准压缩中…");
    const result = await compressPdf(input, output, level, (page, total) =>
      step(50 + Math.round((page / total) * 42), `压缩第 ${page}/${total} 页…`),
    );
    return {
      output,
      paramsPatch: {
        compressBefore: result.before,
        compressAfter: result.after,
        compressLevel: result.level,
      },
    };
  });

  const split = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const params = ctx.task.params;
    step(10, "读取 PDF…");
    const { splitPdf } = await import("./split");
    const dir = await outputDir(params);
    await splitPdf(
      { inputPath: input, outputDir: dir, ...rangeOf(params) },
      (done, total, label) =>
        step(15 + Math.round((done / total) * 75), stepText(label, done, total)),
      () => ctx.isCanceled(),
    );
    return ctx.isCanceled() ? {} : { output: dir };
  });

  const rotate = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const params = ctx.task.params;
    const rotateBy = Number(params.rotateBy) || 0;
    step(20, "读取 PDF…");
    const { rotatePdfFile } = await import("./pages");
    let indices: number[] | undefined;
    if (params.rotatePageMode === "range") {
      const { readBytes } = await import("../../files");
      const { getPdfPageCount } = await import("./document");
      const { resolvePageExpression } = await import("./expressions");
      const count = await getPdfPageCount(await readBytes(input));
      indices = resolvePageExpression(text(params.pageRangeExpr), count);
      if (indices.length === 0) throw new Error("指定页码无效");
    }
    step(
      55,
      indices ? `旋转 ${indices.length} 页（${rotateBy}°）…` : `旋转全部页面（${rotateBy}°）…`,
    );
    const output = await rotatePdfFile(input, rotateBy, indices, {
      outputPath: text(params.outputPath),
      outputDir: await outputDir(params),
    });
    return { output };
  });

  const organize = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const params = ctx.task.params;
    step(15, "读取 PDF…");
    const { organizePdfFile } = await import("./pages");
    let indices = Array.isArray(params.pageIndices) ? (params.pageIndices as number[]) : [];
    if (indices.length === 0) {
      const { readBytes } = await import("../../files");
      const { getPdfPageCount } = await import("./document");
      const count = await getPdfPageCount(await readBytes(input));
      indices = Array.from({ length: count }, (_, i) => i);
    }
    step(50, "整理页面…");
    const output = await organizePdfFile(input, indices, {
      outputPath: text(params.outputPath),
      outputDir: await outputDir(params),
    });
    return { output };
  });

  const toImages = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const params = ctx.task.params;
    step(8, "加载 PDF 引擎…");
    const { pdfToImages } = await import("./pdf-to-images");
    const dir = await outputDir(params);
    const scale = Number(params.imageScale) > 0 ? Number(params.imageScale) : 2;
    await pdfToImages(
      {
        inputPath: input,
        outputDir: dir,
        format: params.imageFormat === "jpeg" ? "jpeg" : "png",
        scale,
        ...rangeOf(params),
      },
      (done, total, label) =>
        step(12 + Math.round((done / total) * 80), stepText(label, done, total)),
      () => ctx.isCanceled(),
    );
    return { output: dir };
  });

  const extract = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const params = ctx.task.params;
    step(10, "加载 PDF…");
    const { pdfExtractText } = await import("./extract");
    const { recognizeImages } = await import("../ocr/client");
    const result = await pdfExtractText(
      {
        inputPath: input,
        outputDir: await outputDir(params),
        ...rangeOf(params),
        recognize: (paths, onProgress) =>
          recognizeImages(paths, { ...deps.ocrSettings(), progressId: ctx.task.id, onProgress }),
      },
      (done, total, label) =>
        step(15 + Math.round((done / total) * 78), stepText(label, done, total)),
      () => ctx.isCanceled(),
    );
    return {
      output: result.path,
      paramsPatch: {
        extractCharCount: result.charCount,
        extractPageCount: result.pageCount,
        extractEmptyPages: result.emptyPages,
        extractOcrPages: result.ocrPages,
        extractUsedOcr: result.usedOcr,
      },
    };
  });

  return {
    "pdf.toImages": toImages,
    "pdf.extract": extract,
    "pdf.merge": merge,
    "pdf.images": images,
    "pdf.compress": compress,
    "pdf.split": split,
    "pdf.rotate": rotate,
    "pdf.organize": organize,
  };
}
