// The runners of "image.compress" and "image.format": one native batch each, its progress heard
// only for the running task (the task id travels as `progressId`).
import { extension } from "../../output/paths";
import { type OutputNameSettings, predictOutputs } from "../../output/predict";
import type { RunnerContext, RunnerResult, TaskRunner } from "../../tasks/queue";
import { cancellable } from "../../tasks/runner-steps";
import { clampQuality, isCompressLevel, levelQuality } from "./levels";
import type { TargetFormat } from "./estimate";

export interface ProgressPayload {
  percent: number;
  message: string;
  progressId?: string;
}

/** What the runners need of the shell; tests hand in a scripted one. */
export interface ImageBridge {
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: ProgressPayload) => void): Promise<() => void>;
}

export interface CompressImageResult {
  inputPath: string;
  outputPath: string;
  before: number;
  after: number;
  success: boolean;
  error: string | null;
  note: string | null;
}

export const IMAGE_EXTS = ["png", "jpg", "jpeg", "webp", "bmp"];

export const COMPRESS_PROGRESS_EVENT = "image-compress-progress";
export const FORMAT_PROGRESS_EVENT = "image-format-progress";

export const compressProgress = (percent: number) => 15 + Math.round(percent * 0.7);
export const formatProgress = (percent: number) => Math.min(95, 5 + Math.round(percent * 0.9));

const CREEP_CEILING = 86;
const CREEP_MS = 110;

/** One tick of the creeping progress towards 86: never closer than 0.4. */
export function creepStep(value: number): number {
  const stop = CREEP_CEILING - 0.4;
  if (CREEP_CEILING - value <= 0.6) return Math.max(value, stop);
  return Math.min(stop, value + Math.max(0.7, (CREEP_CEILING - value) * 0.09));
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The task's output paths by input, named as the conflict check named them. */
function outputsOf(ctx: RunnerContext, inputs: string[], names: OutputNameSettings) {
  const byInput = new Map(
    predictOutputs({ ...ctx.task, inputs }, names).map((o) => [o.input, o.path]),
  );
  return inputs.map((inputPath) => ({ inputPath, outputPath: byInput.get(inputPath) ?? "" }));
}

/** Runs `command` with this task's progress events passed to `onEvent` while it runs. */
async function withProgress<T>(
  bridge: ImageBridge,
  ctx: RunnerContext,
  event: string,
  onEvent: (p: ProgressPayload) => void,
  call: () => Promise<T>,
): Promise<T> {
  const unlisten = await bridge.listen(event, (p) => {
    if (p.progressId !== ctx.task.id || ctx.isCanceled()) return;
    onEvent(p);
  });
  try {
    return await call();
  } finally {
    unlisten();
  }
}

function splitResults(results: CompressImageResult[]) {
  const ok = results.filter((r) => r.success);
  const failures = results
    .filter((r) => !r.success)
    .map((r) => ({ path: r.inputPath, error: r.error || "未知错误" }));
  const notes = results.flatMap((r) => (r.note ? [r.note] : []));
  const firstError = results.find((r) => !r.success)?.error || "";
  const sum = (key: "before" | "after") => ok.reduce((s, r) => s + (r[key] || 0), 0);
  return { ok, failures, notes, firstError, before: sum("before"), after: sum("after") };
}

export interface ImageRunnerDeps {
  outputNames: () => OutputNameSettings;
  bridge: () => Promise<ImageBridge>;
}

export function createImageCompressRunner(deps: ImageRunnerDeps): TaskRunner {
  return cancellable(async (ctx, step): Promise<RunnerResult> => {
    const p = ctx.task.params;
    const level = p.compressLevel ?? "standard";
    if (!isCompressLevel(level)) throw new Error("无效的压缩档位");
    const outputDir = text(p.outputDir);
    if (!outputDir.trim()) throw new Error("请选择输出目录");
    const quality = levelQuality(level, typeof p.jpegQuality === "number" ? p.jpegQuality : 85);
    const target =
      ctx.task.inputs.length === 1 && typeof p.targetBytes === "number" && p.targetBytes >= 1024
        ? Math.floor(p.targetBytes)
        : null;
    for (const input of ctx.task.inputs)
      if (!IMAGE_EXTS.includes(extension(input))) throw new Error(`不支持的图片格式：${input}`);
    const items = outputsOf(ctx, ctx.task.inputs, deps.outputNames());
    step(10, `准备压缩 ${items.length} 张图片…`);
    const bridge = await deps.bridge();
    const results = await withProgress(
      bridge,
      ctx,
      COMPRESS_PROGRESS_EVENT,
      (e) => ctx.onProgress(compressProgress(e.percent), e.message),
      () =>
        bridge.invoke<CompressImageResult[]>("compress_images_cmd", {
          items,
          level,
          jpegQuality: quality,
          targetBytes: target,
          forceWebp: p.forceWebp === true,
          progressId: ctx.task.id,
        }),
    );
    if (ctx.isCanceled()) return {};
    const r = splitResults(results);
    if (r.ok.length === 0) throw new Error(r.firstError || "图片压缩失败");
    return {
      output: r.ok.at(-1)?.outputPath || outputDir,
      paramsPatch: {
        compressBefore: r.before,
        compressAfter: r.after,
        compressLevel: level,
        jpegQuality: quality,
        compressSuccessCount: r.ok.length,
        compressOutputPaths: r.ok.map((x) => x.outputPath),
        compressNotes: r.notes,
        compressFailures: r.failures,
      },
    };
  });
}

const FORMATS: readonly TargetFormat[] = ["png", "jpg", "webp"];

export const skipNote = (count: number, target: string) =>
  `跳过 ${count} 张（本来就是 ${target.toUpperCase()}）`;

/** The extension as the conversion sees it ("jpeg" is "jpg"). */
export const formatOf = (path: string) => {
  const e = extension(path);
  return e === "jpeg" ? "jpg" : e;
};

export function createImageFormatRunner(deps: ImageRunnerDeps): TaskRunner {
  return cancellable(async (ctx, step): Promise<RunnerResult> => {
    const p = ctx.task.params;
    const outputDir = text(p.outputDir);
    if (!outputDir.trim()) throw new Error("先选个文件夹放结果吧");
    const target = p.targetFormat ?? "jpg";
    if (!FORMATS.includes(target as TargetFormat)) throw new Error("还不支持这种格式");
    const todo = ctx.task.inputs.filter((i) => formatOf(i) !== target);
    const skipped = ctx.task.inputs.length - todo.length;
    if (todo.length === 0) throw new Error("这批已经是目标格式了，换一个格式再转");
    const items = outputsOf(ctx, todo, deps.outputNames());
    step(3, `准备换格式 ${items.length} 张…`);
    const bridge = await deps.bridge();
    let creep: ReturnType<typeof setInterval> | undefined;
    const stopCreep = () => {
      clearInterval(creep);
      creep = undefined;
    };
    let results: CompressImageResult[];
    try {
      results = await withProgress(
        bridge,
        ctx,
        FORMAT_PROGRESS_EVENT,
        (e) => {
          stopCreep();
          let value = formatProgress(e.percent);
          ctx.onProgress(value, e.message);
          // Encoding one large file says nothing for a while: keep the bar moving meanwhile.
          if (!e.message.includes("编码")) return;
          creep = setInterval(() => {
            if (ctx.isCanceled()) return stopCreep();
            const next = creepStep(value);
            if (next === value) return;
            value = next;
            ctx.onProgress(value, e.message);
          }, CREEP_MS);
        },
        () =>
          bridge.invoke<CompressImageResult[]>("convert_images_cmd", {
            items,
            targetFormat: target,
            quality: clampQuality(typeof p.quality === "number" ? p.quality : 90),
            progressId: ctx.task.id,
          }),
      );
    } finally {
      stopCreep();
    }
    step(96, "转换完成");
    step(98, "正在收尾…");
    const r = splitResults(results);
    if (r.ok.length === 0) throw new Error(r.firstError || "这批没转成，再试一次？");
    const notes = skipped > 0 ? [skipNote(skipped, String(target)), ...r.notes] : r.notes;
    return {
      output: r.ok.at(-1)?.outputPath || outputDir,
      paramsPatch: {
        formatBefore: r.before,
        formatAfter: r.after,
        formatSuccessCount: r.ok.length,
        formatSkippedCount: skipped,
        formatOutputPaths: r.ok.map((x) => x.outputPath),
        formatNotes: notes,
        formatFailures: r.failures,
      },
    };
  });
}

/** Both runners over the shell. */
export function createImageRunners(outputNames: () => OutputNameSettings) {
  const bridge = async (): Promise<ImageBridge> => {
    const shell = await import("../../shell-api");
    return {
      invoke: (command, args) => shell.invoke(command, args),
      listen: (event, handler) =>
        shell.listen<ProgressPayload>(event, ({ payload }) => handler(payload)),
    };
  };
  return {
    "image.compress": createImageCompressRunner({ outputNames, bridge }),
    "image.format": createImageFormatRunner({ outputNames, bridge }),
  } as const;
}
