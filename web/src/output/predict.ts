// The output paths a task will write, as its runner names them. The conflict check and the
// runners share this module so that what is checked is what gets written.
import { extension, joinPath, stem } from "./paths";

export const COMPRESS_SUFFIX_FALLBACK = "-压缩";
export const FORMAT_SUFFIX_FALLBACK = "-转换";
export const WATERMARK_SUFFIX_FALLBACK = "-水印";
export const REDACT_SUFFIX = "-涂黑";
export const CLEANED_MARKER = ".cleaned";
export const ROTATE_SUFFIX = "-rotated";
export const ORGANIZE_SUFFIX = "-organized";
export const SHEET_MERGE_SUFFIX = "-合并";
export const SHEET_MERGE_BASE = "合并";

/** The output settings the names depend on. */
export interface OutputNameSettings {
  compressSuffix: string;
  formatSuffix: string;
  watermarkSuffix: string;
}

export interface TaskSpec {
  kind: string;
  inputs: string[];
  params: Record<string, unknown>;
}

/** One predicted output; `input` is the input it is named after ("" for a fixed output path). */
export interface PredictedOutput {
  input: string;
  path: string;
}

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

export function compressSuffix(s: OutputNameSettings): string {
  return s.compressSuffix || COMPRESS_SUFFIX_FALLBACK;
}

export function formatSuffix(s: OutputNameSettings): string {
  return s.formatSuffix.trim() || FORMAT_SUFFIX_FALLBACK;
}

export function watermarkSuffix(param: unknown, s: OutputNameSettings): string {
  const chosen = text(param)?.trim() || s.watermarkSuffix.trim() || WATERMARK_SUFFIX_FALLBACK;
  return chosen.replace(/\.pdf$/i, "");
}

/** The extension image compression writes for an input extension and level. */
export function imageCompressExtension(inputExt: string, level: string, forceWebp = false): string {
  if (forceWebp) return "webp";
  if (inputExt === "jpeg" || inputExt === "bmp") return "jpg";
  if ((inputExt === "png" || inputExt === "webp") && level === "strong") return "jpg";
  if (["png", "jpg", "webp"].includes(inputExt) && (level === "standard" || level === "custom")) {
    return inputExt;
  }
  return "jpg";
}

export function imageFormatExtension(target: unknown): string {
  return target === "png" || target === "jpg" || target === "webp" ? target : "jpg";
}

export function cleanedName(input: string): string {
  const s = stem(input);
  const base = s.endsWith(CLEANED_MARKER) ? s.slice(0, -CLEANED_MARKER.length) : s;
  const ext = extension(input);
  return base + CLEANED_MARKER + (ext ? `.${ext}` : ".png");
}

/** Kinds whose write-back goes to `outputPath`. */
export const SINGLE_OUTPUT_KINDS = new Set([
  "pdf.compress",
  "office.toPdf",
  "pdf.toWord",
  "pdf.watermark",
  "pdf.rotate",
  "pdf.organize",
]);
/** Kinds whose write-back goes to `outputPathOverrides`, keyed by input path. */
export const PER_INPUT_KINDS = new Set([
  "image.compress",
  "image.format",
  "excel.toCsv",
  "image.cleanup",
  "pdf.edit",
]);

function overrideFor(params: Record<string, unknown>, input: string): string | undefined {
  const map = params.outputPathOverrides;
  if (map && typeof map === "object" && !Array.isArray(map)) {
    return text((map as Record<string, unknown>)[input]) || undefined;
  }
  return undefined;
}

/** The name the runner gives the output of one input, before any chosen override. */
function nameFor(task: TaskSpec, input: string, s: OutputNameSettings): string | undefined {
  const st = stem(input);
  const p = task.params;
  switch (task.kind) {
    case "pdf.compress":
      return `${st}${compressSuffix(s)}.pdf`;
    case "office.toPdf":
      return `${st}.pdf`;
    case "pdf.toWord":
      return `${st}.docx`;
    case "image.compress":
      // The runner reads the level from `compressLevel`, "standard" when it is absent.
      return `${st}${compressSuffix(s)}.${imageCompressExtension(extension(input), String(p.compressLevel ?? "standard"))}`;
    case "image.format":
      return `${st}${formatSuffix(s)}.${imageFormatExtension(p.targetFormat)}`;
    case "excel.toCsv":
      return `${st}.csv`;
    case "image.cleanup":
      return cleanedName(input);
    case "pdf.edit":
      return `${st}${REDACT_SUFFIX}.pdf`;
    case "pdf.rotate":
      return `${st}${ROTATE_SUFFIX}.pdf`;
    case "pdf.organize":
      return `${st}${ORGANIZE_SUFFIX}.pdf`;
    case "pdf.watermark":
      return `${st}${watermarkSuffix(p.watermarkSuffix, s)}.pdf`;
    default:
      return undefined;
  }
}

/**
 * Every output path the task will write. A path chosen earlier (an `outputPath`, or the
 * overrides of a resolved conflict) wins over the built name, as it does in the runners.
 */
export function predictOutputs(task: TaskSpec, s: OutputNameSettings): PredictedOutput[] {
  const p = task.params;
  const fixed = text(p.outputPath);
  if (fixed !== undefined) return fixed ? [{ input: task.inputs[0] ?? "", path: fixed }] : [];
  if (task.kind === "pdf.watermark" && p.watermarkOutputMode === "replace") {
    return task.inputs.map((input) => ({ input, path: input }));
  }
  const folder = text(p.outputDir);
  if (!folder) return [];
  if (task.kind === "excel.merge") {
    const first = task.inputs[0] ?? "";
    const chosen = text(p.outputPathOverride);
    const base = first ? stem(first) : "";
    const path =
      chosen || joinPath(folder, `${base || SHEET_MERGE_BASE}${SHEET_MERGE_SUFFIX}.xlsx`);
    return [{ input: first, path }];
  }
  const out: PredictedOutput[] = [];
  for (const input of task.inputs) {
    const name = nameFor(task, input, s);
    if (name === undefined) return [];
    out.push({ input, path: overrideFor(p, input) ?? joinPath(folder, name) });
  }
  return out;
}

/**
 * The inputs a task rewrites in place: their outputs are no conflict. A clean-up of an already
 * cleaned image names its output after its input, so treating it again rewrites it.
 */
export function writesOwnInput(task: TaskSpec, out: PredictedOutput): boolean {
  if (out.path !== out.input) return false;
  return (
    task.kind === "image.cleanup" ||
    (task.kind === "pdf.watermark" && task.params.watermarkOutputMode === "replace")
  );
}
