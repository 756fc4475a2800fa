// The runner of "image.cleanup": black-out, pixelation and re-encoding on a canvas in the page,
// one image after another; erasing through the core's object removal, with creeping progress.
import type { CanvasPort } from "../../canvas/port";
import { cleanedName } from "../../output/predict";
import { extension, joinPath } from "../../output/paths";
import type { RunnerContext, RunnerResult, TaskRunner } from "../../tasks/queue";
import { cancellable } from "../../tasks/runner-steps";
import { clampBlock } from "./mosaic";
import { type CleanupMode, isCleanupMode, paintRegions } from "./paint";
import { type RegionShape, sanitizeRegions } from "./regions";
import { CreepTicker, regionSpan } from "./ticker";
import { CANCELED, cleanupErrorText } from "./wording";

export const INPAINT_PROGRESS_EVENT = "inpaint-progress";
const CANCEL_POLL_MS = 120;

export interface InpaintProgress {
  current: number;
  total: number;
  message: string;
  progressId?: string;
}

/** What the runner needs of the shell; tests hand in the real one or a scripted one. */
export interface CleanupDeps {
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: InpaintProgress) => void): Promise<() => void>;
  canvas(): Promise<CanvasPort>;
  readBytes(path: string): Promise<Uint8Array>;
  saveBytes(path: string, bytes: Uint8Array): Promise<string>;
  eraseSettings(): { edgeBoost: boolean; preferGpu: boolean };
}

export interface CleanupFileResult {
  inputPath: string;
  outputPath: string;
  before: number;
  after: number;
  success: boolean;
  error: string;
}

interface Job {
  input: string;
  output: string;
  regions: RegionShape[];
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const isMap = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

/** The output of one input: the chosen override, else "<stem>.cleaned.<ext>" in the folder. */
export function cleanupOutputPath(input: string, outputDir: string, overrides: unknown): string {
  const chosen = isMap(overrides) ? text(overrides[input]) : "";
  return chosen || joinPath(outputDir, cleanedName(input));
}

/** The files a task treats, in input order, each with its regions and output. */
export function selectJobs(
  inputs: readonly string[],
  params: Record<string, unknown>,
  mode: CleanupMode,
): Job[] {
  const outputDir = text(params.outputDir);
  const byPath = isMap(params.regionsByPath) ? params.regionsByPath : undefined;
  const useMap = !!byPath && Object.keys(byPath).length > 0;
  const flat = sanitizeRegions(params.regions);
  const regionsOf = (input: string) => (useMap ? sanitizeRegions(byPath![input]) : flat);
  const picked =
    mode === "stripMeta" || !useMap ? inputs : inputs.filter((i) => regionsOf(i).length > 0);
  return picked.map((input) => ({
    input,
    output: cleanupOutputPath(input, outputDir, params.outputPathOverrides),
    regions: regionsOf(input),
  }));
}

const MARK_FIRST = "先框住水印或角标，再点去掉";

const DECODE_TYPES: Record<string, string> = {
  png: "image/png",
  webp: "image/webp",
  bmp: "image/bmp",
};

class FileCanceled extends Error {
  constructor() {
    super(CANCELED);
  }
}

/** Treats one file on a canvas; answers the path written and its byte count. */
async function treatOnCanvas(
  deps: CleanupDeps,
  job: Job,
  mode: CleanupMode,
  block: number,
): Promise<{ path: string; size: number }> {
  const port = await deps.canvas();
  const bytes = await deps.readBytes(job.input);
  const mime = DECODE_TYPES[extension(job.input)] ?? "image/jpeg";
  const canvas = await port.decode(bytes, mime).catch(() => {
    throw new Error("无法加载图片");
  });
  if (!(canvas.width >= 1) || !(canvas.height >= 1)) throw new Error("图片尺寸无效");
  if (!canvas.getContext("2d")) throw new Error("无法创建画布");
  paintRegions(port, canvas, mode, job.regions, block);
  const ext = extension(job.output);
  // The canvas writes PNG and JPEG only; WebP and BMP are encoded by the core from a PNG.
  const viaCore = ext === "webp" || ext === "bmp";
  const type = ext === "png" || viaCore ? "image/png" : "image/jpeg";
  const encoded = await port.encode(canvas, type, 0.92);
  if (!encoded || encoded.length === 0) throw new Error("导出图片失败");
  if (viaCore) {
    const path = await deps.invoke<string>("save_canvas_image", {
      path: job.output,
      bytes: encoded,
      quality: 92,
    });
    const size = await deps.invoke<{ size: number }>("file_stat", { path }).then(
      (s) => s.size,
      () => 0,
    );
    return { path, size };
  }
  const path = await deps.saveBytes(job.output, encoded);
  return { path, size: encoded.length };
}

/** Erases one file's marks through the core; the ticker creeps between the model's reports. */
async function erase(
  deps: CleanupDeps,
  ctx: RunnerContext,
  job: Job,
  span: { from: number; to: number; prefix: string },
  report: (percent: number, text: string) => void,
): Promise<string> {
  const cancel = () => deps.invoke("cancel_inpaint", {}).catch(() => {});
  if (ctx.isCanceled()) {
    await cancel();
    throw new FileCanceled();
  }
  const ticker = new CreepTicker(report);
  const unlisten = await deps.listen(INPAINT_PROGRESS_EVENT, (p) => {
    if (p.progressId !== ctx.task.id || ctx.isCanceled()) return;
    const { low, high } = regionSpan(span.from, span.to, Number(p.current), Number(p.total));
    ticker.start(low, high, span.prefix + text(p.message));
  });
  // Asked again at every poll: a cancel that lands between two regions must not be lost.
  const poll = setInterval(() => {
    if (ctx.isCanceled()) void cancel();
  }, CANCEL_POLL_MS);
  try {
    const { edgeBoost, preferGpu } = deps.eraseSettings();
    return await deps.invoke<string>("inpaint_image", {
      inputPath: job.input,
      outputPath: job.output,
      regions: job.regions.map((r) => ({
        x: r.x,
        y: r.y,
        w: r.w,
        h: r.h,
        brush: r.brush ?? null,
      })),
      edgeBoost,
      preferGpu,
      progressId: ctx.task.id,
    });
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    if (ctx.isCanceled() || /已取消|terminate/i.test(message)) throw new FileCanceled();
    throw e;
  } finally {
    clearInterval(poll);
    unlisten();
    ticker.stop();
  }
}

export function createCleanupRunner(deps: CleanupDeps): TaskRunner {
  return cancellable(async (ctx, step): Promise<RunnerResult> => {
    const p = ctx.task.params;
    const outputDir = text(p.outputDir);
    if (!outputDir.trim()) throw new Error("先选个文件夹放结果吧");
    const mode = p.mode ?? "blackout";
    if (!isCleanupMode(mode)) throw new Error("这种方式还不支持");
    const jobs = selectJobs(ctx.task.inputs, p, mode);
    if (mode !== "stripMeta" && !jobs.some((j) => j.regions.length > 0))
      throw new Error(MARK_FIRST);
    if (jobs.length === 0) throw new Error(MARK_FIRST);
    const block = clampBlock(p.mosaicBlock);
    step(8, `准备处理 ${jobs.length} 张…`);

    const report = (percent: number, line: string) => {
      if (!ctx.isCanceled()) ctx.onProgress(percent, line);
    };
    const results: CleanupFileResult[] = [];
    const u = jobs.length;
    let ok = 0;
    let skipped = 0;
    for (let g = 0; g < u; g++) {
      if (ctx.isCanceled()) break;
      const job = jobs[g];
      const done = Math.round(((g + 1) / u) * 95);
      const result: CleanupFileResult = {
        inputPath: job.input,
        outputPath: job.output,
        before: 0,
        after: 0,
        success: false,
        error: "",
      };
      if (mode !== "stripMeta" && job.regions.length === 0) {
        result.error = "这张还没标记";
        results.push(result);
        skipped++;
        report(
          done,
          u === 1 ? "这张还没标记" : `第 ${g + 1} 张没标，跳过（好了 ${ok} · 跳过 ${skipped}）`,
        );
        continue;
      }
      const prefix = u === 1 ? "" : `第 ${g + 1}/${u} 张 · `;
      const from = Math.round((g / u) * 90);
      const to = Math.round(((g + 1) / u) * 90);
      const k = job.regions.length;
      report(
        from,
        prefix + (mode === "aiErase" ? (k > 1 ? `准备抹 ${k} 处…` : "正在抹掉…") : "去掉中…"),
      );
      try {
        if (ctx.isCanceled()) throw new FileCanceled();
        if (mode === "aiErase") {
          result.outputPath = await erase(deps, ctx, job, { from, to, prefix }, report);
        } else {
          const written = await treatOnCanvas(deps, job, mode, block);
          result.outputPath = written.path;
          result.after = written.size;
        }
        result.success = true;
      } catch (e) {
        result.error = cleanupErrorText(e);
      }
      results.push(result);
      if (ctx.isCanceled() || result.error === CANCELED) break;
      const last = g === u - 1;
      if (result.success) {
        ok++;
        report(
          done,
          u === 1 ? "这张好了" : `好了 ${ok}/${u}${skipped > 0 ? ` · 跳过 ${skipped}` : ""}`,
        );
      } else {
        skipped++;
        report(
          done,
          last
            ? `这张没成${skipped > 1 ? `（已跳过 ${skipped}）` : ""}`
            : `第 ${g + 1} 张没成，跳过继续（好了 ${ok} · 跳过 ${skipped}）`,
        );
      }
    }

    if (ctx.isCanceled()) return {};
    const successes = results.filter((r) => r.success);
    const failures = results
      .filter((r) => !r.success)
      .map((r) => ({ path: r.inputPath, error: r.error || "未知错误" }));
    if (successes.length === 0) {
      const first = failures[0]?.error;
      if (first === CANCELED) return {};
      throw new Error(first || "这批没弄成，再试一次？");
    }
    return {
      output: successes.at(-1)!.outputPath,
      paramsPatch: {
        cleanupSuccessCount: successes.length,
        cleanupOutputPaths: successes.map((r) => r.outputPath),
        cleanupResults: successes.map((r) => ({
          inputPath: r.inputPath,
          outputPath: r.outputPath,
        })),
        cleanupFailures: failures,
      },
    };
  });
}

/** The runner over the shell, the page's canvases and the settings. */
export function createShellCleanupRunner(
  eraseSettings: () => { edgeBoost: boolean; preferGpu: boolean },
): TaskRunner {
  const shell = () => import("../../shell-api");
  const files = () => import("../../files");
  return createCleanupRunner({
    invoke: async (command, args) => (await shell()).invoke(command, args),
    listen: async (event, handler) =>
      (await shell()).listen<InpaintProgress>(event, ({ payload }) => handler(payload)),
    canvas: async () => (await import("../../canvas/port")).canvasPort,
    readBytes: async (path) => (await files()).readBytes(path),
    saveBytes: async (path, bytes) => (await files()).saveBytes(path, bytes),
    eraseSettings,
  });
}
