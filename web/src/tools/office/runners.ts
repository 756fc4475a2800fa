// The office tools' runners: spreadsheets to CSV, merged and split through the native commands,
// Office files to PDF, and PDF to Word through the conversion flow (loaded on first use).
import { type OutputNameSettings, predictOutputs } from "../../output/predict";
import type { TaskKind } from "../../tasks/kinds";
import type { RunnerContext, TaskRunner } from "../../tasks/queue";
import { cancellable, firstInput } from "../../tasks/runner-steps";
import { excelMerge, excelSplit, excelToCsv, officeToPdf, type SheetProgress } from "./commands";

export const CSV_NO_FOLDER = "先选个文件夹放 CSV 吧";
export const CSV_ALL_FAILED = "这批没转成，再试一次？";
export const MERGE_NO_FOLDER = "先选个文件夹放合并表吧";
export const MERGE_TOO_FEW = "至少两本表格再合并";
export const SPLIT_NO_FOLDER = "先选个文件夹放拆开的表吧";
export const SPLIT_ALL_FAILED = "这批没拆开，再试一次？";
export const UNKNOWN_ERROR = "未知错误";
const SHEET_FINISHING = "正在收尾…";

export interface Failure {
  path: string;
  error: string;
}

// These kinds' output names use none of the naming settings.
const NO_NAME_SETTINGS: OutputNameSettings = {
  compressSuffix: "",
  formatSuffix: "",
  watermarkSuffix: "",
};

const textParam = (v: unknown): string => (typeof v === "string" ? v : "");

function outputDir(ctx: RunnerContext, blankText: string): string {
  const dir = textParam(ctx.task.params.outputDir);
  if (!dir.trim()) throw new Error(blankText);
  return dir;
}

// Progress of the native call reaches the task only while it is not cancelled.
const sheetProgress = (ctx: RunnerContext): SheetProgress => ({
  id: ctx.task.id,
  report: (percent, message) => {
    if (!ctx.isCanceled()) ctx.onProgress(percent, message);
  },
});

const failuresOf = (results: { inputPath: string; success: boolean; error: string | null }[]) =>
  results
    .filter((r) => !r.success)
    .map((r): Failure => ({ path: r.inputPath, error: r.error || UNKNOWN_ERROR }));

/** One written file is the output; several are found in their folder. */
const outputOf = (written: string[], dir: string) => (written.length === 1 ? written[0] : dir);

const excelToCsvRunner = cancellable(async (ctx, step) => {
  const dir = outputDir(ctx, CSV_NO_FOLDER);
  const { inputs, params } = ctx.task;
  const items = predictOutputs(
    {
      kind: "excel.toCsv",
      inputs,
      params: { outputDir: dir, outputPathOverrides: params.outputPathOverrides },
    },
    NO_NAME_SETTINGS,
  ).map((o) => ({ inputPath: o.input, outputPath: o.path }));
  step(3, `准备转 ${items.length} 本…`);
  if (ctx.isCanceled()) return {};
  const results = await excelToCsv(items, sheetProgress(ctx));
  step(98, SHEET_FINISHING);
  const ok = results.filter((r) => r.success);
  if (ok.length === 0) throw new Error(results.find((r) => !r.success)?.error || CSV_ALL_FAILED);
  const written = ok.flatMap((r) => (r.outputPaths.length > 0 ? r.outputPaths : [r.outputPath]));
  return {
    output: outputOf(written, dir),
    paramsPatch: {
      csvSuccessCount: ok.length,
      csvFileCount: written.length,
      csvOutputPaths: written,
      csvFailures: failuresOf(results),
    },
  };
});

const excelMergeRunner = cancellable(async (ctx, step) => {
  const dir = outputDir(ctx, MERGE_NO_FOLDER);
  const { inputs, params } = ctx.task;
  if (inputs.length < 2) throw new Error(MERGE_TOO_FEW);
  const [target] = predictOutputs(
    {
      kind: "excel.merge",
      inputs,
      params: { outputDir: dir, outputPathOverride: textParam(params.outputPathOverride).trim() },
    },
    NO_NAME_SETTINGS,
  );
  step(3, `准备合 ${inputs.length} 本…`);
  if (ctx.isCanceled()) return {};
  const result = await excelMerge(
    { inputPaths: [...inputs], outputPath: target.path },
    sheetProgress(ctx),
  );
  step(98, SHEET_FINISHING);
  return {
    output: result.outputPath,
    paramsPatch: {
      mergeSheetCount: result.sheetCount,
      mergeBefore: result.before,
      mergeAfter: result.after,
    },
  };
});

const excelSplitRunner = cancellable(async (ctx, step) => {
  const dir = outputDir(ctx, SPLIT_NO_FOLDER);
  const items = ctx.task.inputs.map((inputPath) => ({ inputPath, outputDir: dir }));
  step(3, `准备拆 ${items.length} 本…`);
  if (ctx.isCanceled()) return {};
  const results = await excelSplit(items, sheetProgress(ctx));
  step(98, SHEET_FINISHING);
  const ok = results.filter((r) => r.success);
  if (ok.length === 0) throw new Error(results.find((r) => !r.success)?.error || SPLIT_ALL_FAILED);
  const written = ok.flatMap((r) => r.outputPaths);
  return {
    output: outputOf(written, dir),
    paramsPatch: {
      splitSuccessCount: ok.length,
      splitFileCount: written.length,
      splitOutputPaths: written,
      splitFailures: failuresOf(results),
    },
  };
});

const officeToPdfRunner = cancellable(async (ctx, step) => {
  const input = firstInput(ctx);
  step(12, "准备转换…");
  step(35, "正在转换…");
  if (ctx.isCanceled()) return {};
  // The command names its PDF itself: a chosen `outputPath` has no say here.
  const result = await officeToPdf(input, textParam(ctx.task.params.outputDir));
  return {
    output: result.outputPath,
    paramsPatch: { officeBefore: result.beforeBytes, officeAfter: result.afterBytes },
  };
});

const pdfToWordRunner = cancellable(async (ctx) => {
  const input = firstInput(ctx);
  if (ctx.isCanceled()) return {};
  const { convertPdfToDocxSmart } = await import("./pdf-to-word-convert");
  const { params } = ctx.task;
  const result = await convertPdfToDocxSmart(
    input,
    textParam(params.outputDir),
    (percent, text) => {
      if (!ctx.isCanceled()) ctx.onProgress(percent, text);
    },
    () => ctx.isCanceled(),
    textParam(params.outputPath) || undefined,
  );
  return {
    output: result.outputPath,
    paramsPatch: {
      officeBefore: result.beforeBytes,
      officeAfter: result.afterBytes,
      pdfToWordMode: result.mode,
      pdfToWordChars: result.meaningfulChars,
    },
  };
});

export function createOfficeRunners(): Partial<Record<TaskKind, TaskRunner>> {
  return {
    "excel.toCsv": excelToCsvRunner,
    "excel.merge": excelMergeRunner,
    "excel.split": excelSplitRunner,
    "office.toPdf": officeToPdfRunner,
    "pdf.toWord": pdfToWordRunner,
  };
}
