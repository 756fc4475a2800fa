// The runners of watermark, black-out and stamp, and the bundle. Like the document runners they
// check for cancellation at every step (a cancelled run returns {}) and load pdf-lib, pdf.js
// and the font only in their bodies.
import type { OutputNameSettings } from "../../output/predict";
import { compressSuffix, REDACT_SUFFIX } from "../../output/predict";
import { joinPath, stem } from "../../output/paths";
import type { TaskRunner } from "../../tasks/queue";
import { SECRET_MISSING_TEXT } from "../../tasks/queue";
import { cancellable, firstInput } from "../../tasks/runner-steps";
import { text } from "./runners";

export interface PdfMarkRunnerDeps {
  outputNames(): OutputNameSettings;
  defaultOutputDir(): Promise<string>;
  /** The setting output.dateFormat, for the {日期} token. */
  dateFormat(): string;
  /** The Chinese font's bytes; the page asset when not given. */
  loadFont?: () => Promise<Uint8Array | null>;
}

// Scripted checks (the end-to-end suites, benchmarks) reach the image modules as the pages do.
const qb = (globalThis as { __qb?: Record<string, unknown> }).__qb;
if (qb) {
  qb.pdfRaster = () => import("./raster-image");
  qb.pdfStamp = () => import("./knockout");
}

export const NO_EDIT_INPUT_MESSAGE = "先放一份 PDF 进来";
export const NO_EDIT_FOLDER_MESSAGE = "先选个文件夹放结果吧";
export const NO_WATERMARK_IMAGE_MESSAGE = "请选择水印图片";

const num = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) ? v : undefined;

function overrideFor(params: Record<string, unknown>, input: string): string {
  const map = params.outputPathOverrides;
  return map && typeof map === "object" ? text((map as Record<string, unknown>)[input]) : "";
}

export function createPdfMarkRunners(deps: PdfMarkRunnerDeps): Record<string, TaskRunner> {
  const outputDir = async (params: Record<string, unknown>) =>
    text(params.outputDir) || (await deps.defaultOutputDir());

  const watermark = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const p = ctx.task.params;
    step(20, "读取 PDF…");
    const { readBytes, saveBytes } = await import("../../files");
    const { watermarkPdfBytes } = await import("./watermark");
    const o = await import("./watermark-options");
    const bytes = await readBytes(input);
    let pageIndices: number[] | undefined;
    if (p.watermarkPageMode === "range") {
      const { getPdfPageCount } = await import("./document");
      const { resolvePageExpression } = await import("./expressions");
      pageIndices = resolvePageExpression(text(p.pageRangeExpr), await getPdfPageCount(bytes));
    }
    const isImage = p.watermarkKind === "image";
    const imagePath = text(p.watermarkImagePath);
    if (isImage && !imagePath) throw new Error(NO_WATERMARK_IMAGE_MESSAGE);
    step(55, isImage ? "添加图片水印…" : "添加文字水印…");
    const raw = typeof p.watermarkText === "string" ? p.watermarkText : o.DEFAULT_WATERMARK_TEXT;
    const now = new Date();
    const common = {
      source: { name: input, bytes },
      opacity: num(p.watermarkOpacity) ?? o.DEFAULT_WATERMARK_OPACITY,
      angle: o.clampWatermarkAngle(p.watermarkAngle),
      layer: p.watermarkLayer === "under" ? ("under" as const) : ("over" as const),
      placement: {
        x: num(p.watermarkPositionX) ?? o.DEFAULT_WATERMARK_PLACEMENT.x,
        y: num(p.watermarkPositionY) ?? o.DEFAULT_WATERMARK_PLACEMENT.y,
      },
      pageIndices,
    };
    let out: Uint8Array;
    if (isImage) {
      const { rasterizeImageBytes } = await import("./raster-image");
      const image = await rasterizeImageBytes(imagePath, await readBytes(imagePath));
      out = await watermarkPdfBytes({
        ...common,
        image: {
          bytes: image.bytes,
          format: image.type,
          scale: num(p.watermarkImageScale) ?? o.DEFAULT_WATERMARK_IMAGE_SCALE,
        },
      });
    } else {
      const { loadCjkFont } = await import("./font");
      out = await watermarkPdfBytes({
        ...common,
        text: raw,
        fontBytes: await (deps.loadFont ?? loadCjkFont)(),
        fontSize: o.resolveWatermarkFontSizePt(p.watermarkFontSize),
        color: o.normalizeWatermarkColor(p.watermarkColor),
        tiled: p.watermarkTiled === true,
        tileDensity: p.watermarkTileDensity === "dense" ? "dense" : "normal",
        pageText: (i) =>
          o.resolveWatermarkTokens(raw, {
            fileName: input,
            page: i + 1,
            dateFormat: deps.dateFormat(),
            now,
          }),
      });
    }
    const output =
      text(p.outputPath) ||
      o.watermarkOutputPath(
        input,
        { ...p, outputDir: p.watermarkOutputMode === "replace" ? "" : await outputDir(p) },
        deps.outputNames(),
      );
    await saveBytes(output, out);
    return { output };
  });

  const edit = cancellable(async (ctx, step) => {
    const input = ctx.task.inputs[0];
    if (!input) throw new Error(NO_EDIT_INPUT_MESSAGE);
    const p = ctx.task.params;
    const dir = text(p.outputDir).trim();
    if (!dir) throw new Error(NO_EDIT_FOLDER_MESSAGE);
    step(20, "读取 PDF…");
    const { readBytes, saveBytes } = await import("../../files");
    const { editPdfBytes, DEFAULT_STAMP_SCALE } = await import("./edit");
    step(55, "正在弄…");
    const bytes = await readBytes(input);
    const stampPath = text(p.stampImagePath);
    let stamp;
    if (p.mode === "stamp" && stampPath) {
      const { knockOutStamp } = await import("./knockout");
      const knocked = await knockOutStamp(stampPath);
      stamp = {
        bytes: knocked.bytes,
        format: "png" as const,
        scale: num(p.stampScale) ?? DEFAULT_STAMP_SCALE,
      };
    }
    const x = num(p.stampX);
    const y = num(p.stampY);
    const out = await editPdfBytes({
      source: { name: input, bytes },
      regions: p.regions,
      coverColor: text(p.coverColor),
      stamp,
      stampPlacement: x !== undefined && y !== undefined ? { x, y } : undefined,
      stampOpacity: num(p.stampOpacity),
      stampPageIndices: p.stampAllPages === false ? [num(p.pageIndex) ?? 0] : undefined,
    });
    const output = overrideFor(p, input) || joinPath(dir, `${stem(input)}${REDACT_SUFFIX}.pdf`);
    await saveBytes(output, out);
    return { output };
  });

  const bundle = cancellable(async (ctx, step) => {
    const input = firstInput(ctx);
    const p = ctx.task.params;
    // The queue refuses such a task before it runs; a direct call must not write an open file.
    const password = text(p.userPassword);
    if (p.passwordProtected === true && !password) throw new Error(SECRET_MISSING_TEXT);
    const dir = await outputDir(p);
    const output =
      text(p.outputPath) ||
      joinPath(dir, `${stem(input)}${compressSuffix(deps.outputNames())}.pdf`);
    step(10, "压缩处理…");
    const { compressPdf, readPdfCompressLevel } = await import("./compress");
    const { finalizeBundle } = await import("./bundle");
    const { removeFiles } = await import("../../files");
    const temp = joinPath(dir, `.qb-bundle-${Date.now().toString(36)}.pdf`);
    try {
      await compressPdf(input, temp, readPdfCompressLevel(p.compressLevel));
      const style = p.pageNumberStyle;
      await finalizeBundle(temp, output, {
        userPassword: password || undefined,
        addPageNumbers: p.addPageNumbers !== false,
        pageNumberStyle:
          style === "bottom-right" || style === "top-right" ? style : "bottom-center",
        onProgress: (percent, label) => step(30 + Math.round(percent * 0.7), label),
      });
    } finally {
      await removeFiles([temp]);
    }
    return { output };
  });

  return { "pdf.watermark": watermark, "pdf.edit": edit, "pdf.bundle": bundle };
}
