// What the pages say about a finished task, and what they hand on.
import type { ImageCompressHandoff } from "../../app/seams";
import { formatSize } from "../../kit/uploader/size";
import { compressSuffix, type OutputNameSettings, predictOutputs } from "../../output/predict";
import type { TaskRecord } from "../../tasks";

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : [];

/** The sizes and what they mean; the task list shows this line alone. */
export function imageCompressResultText(before: number, after: number, level: unknown): string {
  const sizes = `${formatSize(before)} → ${formatSize(after)}`;
  const cut = before > 0 ? Math.round((1 - after / before) * 100) : 0;
  const grew = before > 0 ? Math.round((after / before - 1) * 100) : 0;
  let line: string;
  if (cut >= 1) line = `${sizes}（减小 ${cut}%）`;
  else if (grew >= 1) {
    const reason =
      level === "standard"
        ? "已压缩 PNG 结构或轻度重编码，部分图片体积可能略增"
        : "PNG 已转 JPG；若原图已高度压缩，体积可能略增";
    line = `${sizes}（体积略增 · ${reason}）`;
  } else line = `${sizes}（体积几乎不变）`;
  if (level === "strong") line += " · 较强档（PNG 可能已转 JPG）";
  else if (level === "custom") line += " · 自定义质量";
  return line;
}

export function compressSummary(task: TaskRecord): string {
  const p = task.params;
  let line = imageCompressResultText(num(p.compressBefore), num(p.compressAfter), p.compressLevel);
  const note = texts(p.compressNotes)[0];
  if (note) line += ` · ${note}`;
  if (task.inputs.length === 1) line += " · 主区可拖线对照";
  return line;
}

export interface FormatSummary {
  line: string;
  notes: string[];
  failures?: string;
}

export function formatSummary(task: TaskRecord): FormatSummary {
  const p = task.params;
  const skipped = num(p.formatSkippedCount);
  let line = `转好了 ${num(p.formatSuccessCount)} 张 · ${formatSize(num(p.formatBefore))} → ${formatSize(num(p.formatAfter))}`;
  if (skipped > 0) line += ` · 跳过 ${skipped} 张同格式`;
  const failed = Array.isArray(p.formatFailures)
    ? (p.formatFailures as { error?: unknown }[]).map((f) => String(f?.error ?? ""))
    : [];
  return {
    line,
    notes: texts(p.formatNotes),
    failures:
      failed.length > 0 ? `${failed.length} 张没转成：${failed.slice(0, 3).join("；")}` : undefined,
  };
}

/** The files a finished compression wrote: the results, else the names the rule predicts. */
export function compressedPaths(task: TaskRecord, names: OutputNameSettings): string[] {
  const got = texts(task.params.compressOutputPaths);
  if (got.length > 0) return got;
  return predictOutputs(task, names).map((o) => o.path);
}

export function compressHandoff(
  target: string,
  task: TaskRecord,
  names: OutputNameSettings,
  fromWorkflow = false,
): ImageCompressHandoff {
  const handoff: ImageCompressHandoff = {
    target,
    compressOutputPaths: compressedPaths(task, names),
    fromWorkflow,
  };
  if (typeof task.params.outputDir === "string") handoff.outputDir = task.params.outputDir;
  if (target === "file-rename")
    handoff.renameRulePatch = {
      replaceFrom: compressSuffix(names),
      replaceTo: "",
      useSequence: false,
    };
  return handoff;
}
