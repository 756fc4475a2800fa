import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import type { RunnerContext } from "../../tasks/queue";
import {
  type CompressImageResult,
  createImageCompressRunner,
  createImageFormatRunner,
  creepStep,
  type ImageBridge,
  type ProgressPayload,
} from "./runners";

const names = { compressSuffix: "", formatSuffix: "", watermarkSuffix: "" };

/** A bridge whose command answers with `answer` after playing `script` through the events. */
function scriptedBridge(
  answer: (args: Record<string, unknown>) => CompressImageResult[],
  script: (emit: (e: string, p: ProgressPayload) => void) => Promise<void> = async () => {},
) {
  const handlers = new Map<string, ((p: ProgressPayload) => void)[]>();
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const emit = (e: string, p: ProgressPayload) => handlers.get(e)?.forEach((h) => h(p));
  const bridge: ImageBridge = {
    async invoke<T>(command: string, args: Record<string, unknown>) {
      calls.push({ command, args });
      await script(emit);
      return answer(args) as T;
    },
    async listen(event, handler) {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return () =>
        handlers.set(
          event,
          (handlers.get(event) ?? []).filter((h) => h !== handler),
        );
    },
  };
  return { bridge, calls, listening: () => [...handlers.values()].flat().length };
}

const ok = (inputPath: string, outputPath: string, before = 1000, after = 400, note?: string) => ({
  inputPath,
  outputPath,
  before,
  after,
  success: true,
  error: null,
  note: note ?? null,
});
const bad = (inputPath: string, error: string | null) => ({
  inputPath,
  outputPath: "",
  before: 0,
  after: 0,
  success: false,
  error,
  note: null,
});

function context(kind: string, inputs: string[], params: Record<string, unknown>, id = "t-1") {
  const steps: [number, string][] = [];
  let canceled = false;
  const ctx: RunnerContext = {
    task: { id, kind, inputs, params } as unknown as TaskRecord,
    isCanceled: () => canceled,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  return { ctx, steps, cancel: () => (canceled = true) };
}

const echo = (args: Record<string, unknown>) =>
  (args.items as { inputPath: string; outputPath: string }[]).map((i) =>
    ok(i.inputPath, i.outputPath),
  );

describe("image.compress runner", () => {
  it.each([
    [{ compressLevel: "Strong", outputDir: "/o" }, ["/a.png"], "无效的压缩档位"],
    [{ outputDir: "  " }, ["/a.png"], "请选择输出目录"],
    [{ outputDir: "/o" }, ["/a.png", "/w/b.gif"], "不支持的图片格式：/w/b.gif"],
  ])("refuses %j with %j: %s", async (params, inputs, message) => {
    const { bridge, calls } = scriptedBridge(echo);
    const run = createImageCompressRunner({ outputNames: () => names, bridge: async () => bridge });
    await expect(run(context("image.compress", inputs, params).ctx)).rejects.toThrow(message);
    expect(calls).toEqual([]);
  });

  it.each([
    // level, slider, target, inputs → quality sent, target sent
    ["standard", 70, 5000.7, 1, 85, 5000],
    ["strong", 90, undefined, 1, 72, null],
    ["custom", 99.6, 1023, 1, 95, null],
    ["custom", 61.4, 2048, 2, 61, null],
    [undefined, undefined, 4096, 1, 85, 4096],
  ])(
    "level %s at %s with target %s over %i files sends %i and %s",
    async (level, q, target, n, quality, sent) => {
      const { bridge, calls } = scriptedBridge(echo);
      const run = createImageCompressRunner({
        outputNames: () => names,
        bridge: async () => bridge,
      });
      const inputs = ["/i/a.png", "/i/b.jpeg"].slice(0, n);
      const params = { outputDir: "/o", compressLevel: level, jpegQuality: q, targetBytes: target };
      const result = await run(context("image.compress", inputs, params).ctx);
      expect(calls[0].args).toMatchObject({
        level: level ?? "standard",
        jpegQuality: quality,
        targetBytes: sent,
        forceWebp: false,
        progressId: "t-1",
      });
      expect(result?.paramsPatch?.jpegQuality).toBe(quality);
    },
  );

  it("maps its own progress, ignores another task's, and patches the sums", async () => {
    const { bridge, calls, listening } = scriptedBridge(
      () => [
        ok("/i/a.png", "/o/a-压缩.png", 1000, 300),
        bad("/i/b.bmp", null),
        ok("/i/c.jpg", "/o/c-压缩.jpg", 500, 200, "已压到 1 KB"),
      ],
      async (emit) => {
        emit("image-compress-progress", { percent: 50, message: "压缩 a.png", progressId: "t-1" });
        emit("image-compress-progress", { percent: 90, message: "别人的", progressId: "t-2" });
        emit("image-compress-progress", { percent: 90, message: "无编号" });
        emit("image-compress-progress", { percent: 100, message: "压缩完成", progressId: "t-1" });
      },
    );
    const run = createImageCompressRunner({
      outputNames: () => ({ ...names, compressSuffix: "-压缩" }),
      bridge: async () => bridge,
    });
    const inputs = ["/i/a.png", "/i/b.bmp", "/i/c.jpg"];
    const { ctx, steps } = context("image.compress", inputs, {
      outputDir: "/o",
      outputPathOverrides: { "/i/c.jpg": "/o/c-压缩 (2).jpg" },
    });
    const result = await run(ctx);
    expect((calls[0].args.items as unknown[]).length).toBe(3);
    expect(calls[0].args.items).toEqual([
      { inputPath: "/i/a.png", outputPath: "/o/a-压缩.png" },
      { inputPath: "/i/b.bmp", outputPath: "/o/b-压缩.jpg" },
      { inputPath: "/i/c.jpg", outputPath: "/o/c-压缩 (2).jpg" },
    ]);
    expect(steps).toEqual([
      [10, "准备压缩 3 张图片…"],
      [50, "压缩 a.png"],
      [85, "压缩完成"],
    ]);
    expect(listening()).toBe(0);
    expect(result).toEqual({
      output: "/o/c-压缩.jpg",
      paramsPatch: {
        compressBefore: 1500,
        compressAfter: 500,
        compressLevel: "standard",
        jpegQuality: 85,
        compressSuccessCount: 2,
        compressOutputPaths: ["/o/a-压缩.png", "/o/c-压缩.jpg"],
        compressNotes: ["已压到 1 KB"],
        compressFailures: [{ path: "/i/b.bmp", error: "未知错误" }],
      },
    });
  });

  it.each([
    [[bad("/i/a.png", "无法解码图片: x")], "无法解码图片: x"],
    [[bad("/i/a.png", "")], "图片压缩失败"],
  ])("fails with the first error when nothing succeeded", async (answer, message) => {
    const { bridge } = scriptedBridge(() => answer);
    const run = createImageCompressRunner({ outputNames: () => names, bridge: async () => bridge });
    await expect(
      run(context("image.compress", ["/i/a.png"], { outputDir: "/o" }).ctx),
    ).rejects.toThrow(message);
  });

  it("a cancel during the call ends quietly with nothing", async () => {
    let cancel = () => {};
    const { bridge } = scriptedBridge(
      () => [bad("/i/a.png", "x")],
      async (emit) => {
        cancel();
        emit("image-compress-progress", { percent: 40, message: "late", progressId: "t-1" });
      },
    );
    const run = createImageCompressRunner({ outputNames: () => names, bridge: async () => bridge });
    const c = context("image.compress", ["/i/a.png"], { outputDir: "/o" });
    cancel = c.cancel;
    expect(await run(c.ctx)).toEqual({});
    expect(c.steps).toEqual([[10, "准备压缩 1 张图片…"]]);
  });
});

describe("image.format runner", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [{ outputDir: "" }, ["/a.png"], "先选个文件夹放结果吧"],
    [{ outputDir: "/o", targetFormat: "gif" }, ["/a.png"], "还不支持这种格式"],
    [{ outputDir: "/o" }, ["/a.JPEG", "/b.jpg"], "这批已经是目标格式了，换一个格式再转"],
  ])("refuses %j with %j: %s", async (params, inputs, message) => {
    const { bridge, calls } = scriptedBridge(echo);
    const run = createImageFormatRunner({ outputNames: () => names, bridge: async () => bridge });
    await expect(run(context("image.format", inputs, params).ctx)).rejects.toThrow(message);
    expect(calls).toEqual([]);
  });

  it("skips files already in the target and notes them", async () => {
    const { bridge, calls } = scriptedBridge(echo);
    const run = createImageFormatRunner({
      outputNames: () => ({ ...names, formatSuffix: " -转换 " }),
      bridge: async () => bridge,
    });
    const { ctx, steps } = context("image.format", ["/i/a.png", "/i/b.jpg", "/i/c.webp"], {
      outputDir: "/o",
      quality: 120,
    });
    const result = await run(ctx);
    expect(calls[0].args).toEqual({
      items: [
        { inputPath: "/i/a.png", outputPath: "/o/a-转换.jpg" },
        { inputPath: "/i/c.webp", outputPath: "/o/c-转换.jpg" },
      ],
      targetFormat: "jpg",
      quality: 95,
      progressId: "t-1",
    });
    expect(steps).toEqual([
      [3, "准备换格式 2 张…"],
      [96, "转换完成"],
      [98, "正在收尾…"],
    ]);
    expect(result?.paramsPatch).toMatchObject({
      formatSuccessCount: 2,
      formatSkippedCount: 1,
      formatNotes: ["跳过 1 张（本来就是 JPG）"],
      formatOutputPaths: ["/o/a-转换.jpg", "/o/c-转换.jpg"],
    });
  });

  it("creeps towards 86 while encoding, never above 85.6, and stops at the next event", async () => {
    let release = () => {};
    const { bridge } = scriptedBridge(echo, async (emit) => {
      emit("image-format-progress", { percent: 10, message: "读取 a.png", progressId: "t-1" });
      emit("image-format-progress", { percent: 40, message: "编码 a.png", progressId: "t-1" });
      await vi.advanceTimersByTimeAsync(110 * 200);
      emit("image-format-progress", { percent: 40, message: "编码 x", progressId: "t-9" });
      emit("image-format-progress", { percent: 100, message: "写入 a.png", progressId: "t-1" });
      await vi.advanceTimersByTimeAsync(110 * 5);
      await new Promise<void>((r) => (release = r));
    });
    const run = createImageFormatRunner({ outputNames: () => names, bridge: async () => bridge });
    const { ctx, steps } = context("image.format", ["/i/a.png"], {
      outputDir: "/o",
      targetFormat: "webp",
    });
    const done = run(ctx);
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(steps.at(-1)?.[1]).toBe("写入 a.png"));
    release();
    await done;
    const creeping = steps.filter(([, t]) => t === "编码 a.png").map(([p]) => p);
    expect(creeping[0]).toBe(41);
    expect(creeping.length).toBeGreaterThan(10);
    expect(Math.max(...creeping)).toBe(85.6);
    for (let i = 1; i < creeping.length; i++) expect(creeping[i]).toBeGreaterThan(creeping[i - 1]);
    const after = steps.slice(steps.findIndex(([, t]) => t === "写入 a.png"));
    expect(after).toEqual([
      [95, "写入 a.png"],
      [96, "转换完成"],
      [98, "正在收尾…"],
    ]);
  });

  it("a throw stops the ticker", async () => {
    const { bridge } = scriptedBridge(
      () => {
        throw new Error("转换任务异常结束: pool");
      },
      async (emit) => {
        emit("image-format-progress", { percent: 0, message: "编码 a.png", progressId: "t-1" });
      },
    );
    const run = createImageFormatRunner({ outputNames: () => names, bridge: async () => bridge });
    const { ctx, steps } = context("image.format", ["/i/a.png"], { outputDir: "/o" });
    await expect(run(ctx)).rejects.toThrow("转换任务异常结束: pool");
    const count = steps.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(steps.length).toBe(count);
  });

  it("the creep step keeps its distance", () => {
    expect(creepStep(5)).toBeCloseTo(5 + 81 * 0.09);
    expect(creepStep(84)).toBe(84.7);
    expect(creepStep(85.3)).toBe(85.6);
    expect(creepStep(85.6)).toBe(85.6);
    expect(creepStep(90)).toBe(90);
  });
});
