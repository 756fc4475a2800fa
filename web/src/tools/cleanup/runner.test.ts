// The erase bridge of the clean-up runner against a scripted core: only this task's reports move
// the bar, a cancel is asked again at every poll until the call settles, and a cancelled run
// returns nothing so the queue records it as cancelled.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import type { RunnerContext } from "../../tasks/queue";
import { type CleanupDeps, createCleanupRunner, type InpaintProgress } from "./runner";

function scripted() {
  let handler: ((p: InpaintProgress) => void) | undefined;
  let settle: { resolve: (v: string) => void; reject: (e: Error) => void } | undefined;
  const calls: string[] = [];
  const deps: CleanupDeps = {
    invoke: (command) => {
      calls.push(command);
      if (command !== "inpaint_image") return Promise.resolve(null as never);
      return new Promise((resolve, reject) => {
        settle = { resolve: resolve as (v: string) => void, reject };
      });
    },
    listen: async (_event, h) => {
      handler = h;
      return () => (handler = undefined);
    },
    canvas: () => Promise.reject(new Error("no canvas here")),
    readBytes: () => Promise.reject(new Error("no files here")),
    saveBytes: () => Promise.reject(new Error("no files here")),
    eraseSettings: () => ({ edgeBoost: true, preferGpu: false }),
  };
  return {
    deps,
    calls,
    emit: (p: InpaintProgress) => handler?.(p),
    listening: () => !!handler,
    settle: () => settle!,
  };
}

function context(canceled: () => boolean) {
  const progress: [number, string | undefined][] = [];
  const ctx: RunnerContext = {
    task: {
      id: "task-1",
      kind: "image.cleanup",
      inputs: ["/in/a.png"],
      params: { outputDir: "/out", mode: "aiErase", regions: [{ x: 0, y: 0, w: 0.5, h: 0.5 }] },
    } as unknown as TaskRecord,
    isCanceled: canceled,
    onProgress: (p, t) => progress.push([p, t]),
  };
  return { ctx, progress };
}

describe("erasing through the core", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("hears only its own task's reports and returns the written path", async () => {
    const core = scripted();
    const { ctx, progress } = context(() => false);
    const run = createCleanupRunner(core.deps)(ctx);
    await vi.advanceTimersByTimeAsync(0);
    core.emit({ current: 1, total: 1, message: "别人的", progressId: "task-2" });
    core.emit({ current: 1, total: 1, message: "抹第 1 处", progressId: "task-1" });
    await vi.advanceTimersByTimeAsync(140 * 3);
    core.settle().resolve("/out/a.cleaned.png");
    const result = await run;
    expect(result?.output).toBe("/out/a.cleaned.png");
    expect(result?.paramsPatch?.cleanupSuccessCount).toBe(1);
    const texts = progress.map(([, t]) => t);
    expect(texts).not.toContain("别人的");
    expect(texts.filter((t) => t === "抹第 1 处").length).toBeGreaterThan(2);
    expect(core.listening()).toBe(false);
    expect(progress.at(-1)).toEqual([95, "这张好了"]);
  });

  it("asks for the cancel at every poll until the call gives up, and ends with nothing", async () => {
    const core = scripted();
    let canceled = false;
    const { ctx } = context(() => canceled);
    const run = createCleanupRunner(core.deps)(ctx);
    await vi.advanceTimersByTimeAsync(0);
    canceled = true;
    await vi.advanceTimersByTimeAsync(120 * 3);
    expect(core.calls.filter((c) => c === "cancel_inpaint").length).toBe(3);
    core.settle().reject(new Error("已取消消除"));
    expect(await run).toEqual({});
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.calls.filter((c) => c === "cancel_inpaint").length).toBe(3);
  });
});
