// The engine on fake timers: a scripted shell (file sizes, the watcher's reports), a queue that
// records what it is given, and the real automatic conflict resolution over both.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { MascotMessage } from "../app/seams";
import type { TaskRecord } from "../db/tasks";
import { activeOutputs, resolveOutputsAutomatically } from "../output/conflicts";
import { defaultSettings } from "../settings/defaults";
import { createFolderWatchActivity } from "./activity";
import { FolderWatchEngine, type FolderWatchEngineDeps } from "./engine";
import type { AutoTask } from "./rules";
import { defaultWatcher, type FolderWatcher } from "./watchers";

const names = { compressSuffix: "", formatSuffix: "", watermarkSuffix: "" };

function harness(watchers: Partial<FolderWatcher>[], options: { inpaint?: boolean } = {}) {
  const settings = defaultSettings();
  settings.folderWatch = {
    enabled: true,
    settleSeconds: 1,
    watchers: watchers.map((w, i) => ({ ...defaultWatcher(`fw-${i}`), ...w })),
  };
  settings.output.defaultDir = "/out";
  const sizes = new Map<string, number>();
  const onDisk = new Set<string>();
  const calls: [string, unknown][] = [];
  let report: ((payload: unknown) => void) | null = null;
  const queued: (AutoTask & { id: string; status: TaskRecord["status"] })[] = [];
  const failedListeners = new Set<(t: TaskRecord, c?: boolean) => void>();
  const said: MascotMessage[] = [];
  const activity = createFolderWatchActivity(() => Date.now());
  let trayRefreshes = 0;
  const deps: FolderWatchEngineDeps = {
    clock: {
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (t) => clearTimeout(t),
    },
    invoke: async (command, args) => {
      calls.push([command, args]);
      if (command === "file_stat") {
        const size = sizes.get((args as { path: string }).path);
        if (size === undefined) throw new Error("不存在");
        return { size, modifiedMs: 1 };
      }
      if (command === "get_inpaint_extension_status") return { available: !!options.inpaint };
      return null;
    },
    listen: async (_event, handler) => {
      report = handler;
      return () => {
        report = null;
      };
    },
    settings: () => settings,
    outputDir: async (w) => [settings.output.defaultDir, w.outputSubdir].filter(Boolean).join("/"),
    resolveOutputs: (tasks) =>
      resolveOutputsAutomatically(tasks, {
        settings: names,
        exists: async (p) => onDisk.has(p),
        reserved: activeOutputs(queued, names),
      }),
    queue: {
      enqueue: async (task) => {
        const id = `t${queued.length + 1}`;
        queued.push({ ...task, id, status: "queued" });
        return id;
      },
      onTaskFailed: (l) => {
        failedListeners.add(l);
        return () => failedListeners.delete(l);
      },
    },
    activity,
    say: (m) => said.push(m),
    refreshTray: () => trayRefreshes++,
    openSettings: () => {},
    openCleanupTool: () => {},
  };
  const engine = new FolderWatchEngine(deps);
  return {
    engine,
    settings,
    sizes,
    onDisk,
    calls,
    queued,
    said,
    activity,
    trayRefreshes: () => trayRefreshes,
    /** The watcher reports files (each written with `size` bytes unless already sized). */
    drop(...paths: string[]) {
      for (const p of paths) if (!sizes.has(p)) sizes.set(p, 100);
      report?.({ files: paths.map((path) => ({ path, size: sizes.get(path), modifiedMs: 1 })) });
    },
    fail(task: { id: string } & AutoTask, cancelRequested = false) {
      const record = { ...task, status: "failed", error: "保存失败" } as unknown as TaskRecord;
      const q = queued.find((t) => t.id === task.id);
      if (q) q.status = "failed";
      for (const l of [...failedListeners]) l(record, cancelRequested);
    },
    async run(ms: number) {
      await vi.advanceTimersByTimeAsync(ms);
      await engine.idle();
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 0, 2, 3, 4));
});
afterEach(() => vi.useRealTimers());

describe("watching", () => {
  test("starts with the watched folders and their output folders, stops when switched off", async () => {
    const h = harness([{ path: "/in" }, { path: "/in2/", outputSubdir: "" }, { path: "  " }]);
    await h.engine.synchronise();
    expect(h.calls).toEqual([
      ["folder_watch_start", { paths: ["/in", "/in2/"], ignoreDirs: ["/out/自动输出", "/out"] }],
    ]);
    expect(h.activity.get()).toMatchObject({ watching: true, watchPath: "/in" });
    const refreshed = h.trayRefreshes();
    expect(refreshed).toBeGreaterThan(0);
    await h.engine.synchronise();
    expect(h.calls).toHaveLength(1);
    h.settings.folderWatch.enabled = false;
    await h.engine.synchronise();
    expect(h.calls.at(-1)).toEqual(["folder_watch_stop", undefined]);
    expect(h.activity.get().watching).toBe(false);
    expect(h.trayRefreshes()).toBeGreaterThan(refreshed);
  });
});

describe("one file, one task", () => {
  test("two reports within the settle time give one task, after the stability test", async () => {
    const h = harness([{ path: "/in", action: "pdf.compress" }]);
    await h.engine.synchronise();
    h.drop("/in/a.pdf");
    await h.run(600);
    h.drop("/in/a.pdf");
    await h.run(1000);
    expect(h.queued).toHaveLength(0); // settled, still in the 400 ms stability wait
    await h.run(400);
    expect(h.queued.map((t) => t.title)).toEqual(["自动 · 压 PDF · a.pdf"]);
    h.drop("/in/a.pdf"); // the same file, same size and time: already done
    await h.run(2000);
    expect(h.queued).toHaveLength(1);
    expect(h.activity.get()).toMatchObject({ sessionEnqueued: 1 });
    expect(h.said).toEqual([{ mood: "excited", message: "接住了 · a.pdf" }]);
  });

  test("a file still growing is left for its next report", async () => {
    const h = harness([{ path: "/in", action: "image.compress" }]);
    await h.engine.synchronise();
    h.drop("/in/a.png");
    await h.run(1200);
    h.sizes.set("/in/a.png", 300); // grows during the stability wait
    await h.run(400);
    expect(h.queued).toHaveLength(0);
    h.drop("/in/a.png");
    await h.run(1400);
    expect(h.queued).toHaveLength(1);
  });

  test("ignored names and results in the output folder make nothing", async () => {
    const h = harness([{ path: "/in", action: "image.compress", outputSubdir: "" }]);
    h.settings.output.defaultDir = "/in/自动输出";
    await h.engine.synchronise();
    h.drop("/in/a.png.part", "/in/自动输出/a-压缩.png", "/in/~$a.png");
    await h.run(2000);
    expect(h.queued).toHaveLength(0);
    expect(h.said).toHaveLength(0);
  });

  test("five images settling in the same tick get five distinct outputs", async () => {
    const h = harness([{ path: "/in", action: "image.ocr" }]);
    await h.engine.synchronise();
    h.onDisk.add("/out/自动输出/识别-202601020304.txt");
    h.drop(...["a", "b", "c", "d", "e"].map((n) => `/in/${n}.png`));
    await h.run(1500);
    const outputs = h.queued.map((t) => t.params.outputPath);
    expect(new Set(outputs).size).toBe(5);
    expect(outputs).toEqual([
      "/out/自动输出/识别-202601020304-2.txt",
      "/out/自动输出/识别-202601020304-3.txt",
      "/out/自动输出/识别-202601020304-4.txt",
      "/out/自动输出/识别-202601020304-5.txt",
      "/out/自动输出/识别-202601020304-6.txt",
    ]);
  });
});

describe("merge batches", () => {
  const merge = { path: "/in", action: "pdf.merge" as const, batchWindowSec: 10 };

  test("three PDFs two seconds apart become one merge after the window", async () => {
    const h = harness([merge]);
    await h.engine.synchronise();
    for (const n of ["a", "b", "c"]) {
      h.drop(`/in/${n}.pdf`);
      await h.run(2000);
    }
    await h.run(9000);
    expect(h.queued).toHaveLength(0);
    await h.run(1000);
    expect(h.queued).toHaveLength(1);
    expect(h.queued[0]).toMatchObject({
      kind: "pdf.merge",
      title: "自动 · 合并 · 3 本",
      inputs: ["/in/a.pdf", "/in/b.pdf", "/in/c.pdf"],
    });
    // The later files come within 6 s of the first message: only the merge itself is told.
    expect(h.said.map((m) => m.message)).toEqual([
      "攒着呢 · a.pdf · 再丢几本才会合",
      "接住了 · 3 本 PDF",
    ]);
    expect(h.activity.get().lastEvent?.summary).toBe("刚接住 · 3 本 PDF");
  });

  test("one PDF waits for the next, and a picture never counts", async () => {
    const h = harness([merge]);
    await h.engine.synchronise();
    h.drop("/in/a.pdf", "/in/b.jpg");
    await h.run(12_000);
    expect(h.queued).toHaveLength(0);
    expect(h.said.map((m) => m.message)).toContain(
      "就一本还合不了 · 再丢几本进来，或改成「压小 PDF」",
    );
    await h.run(10_000);
    h.drop("/in/c.pdf");
    await h.run(12_000);
    expect(h.queued.map((t) => t.inputs)).toEqual([["/in/a.pdf", "/in/c.pdf"]]);
  });

  test("stopping merges a batch of two at once and keeps a lone PDF over a restart", async () => {
    const h = harness([merge, { path: "/other", action: "pdf.merge" }]);
    await h.engine.synchronise();
    h.drop("/in/a.pdf", "/in/b.pdf", "/other/x.pdf");
    await h.run(1500);
    h.settings.folderWatch.watchers[0].path = "/in/"; // a restart of the watch
    await h.engine.synchronise();
    await h.run(0);
    expect(h.queued.map((t) => t.inputs)).toEqual([["/in/a.pdf", "/in/b.pdf"]]);
    h.drop("/other/y.pdf");
    await h.run(15_000);
    expect(h.queued.map((t) => t.inputs)[1]).toEqual(["/other/x.pdf", "/other/y.pdf"]);
  });
});

describe("skips", () => {
  test("ten files without the model: one message now, then one for the rest", async () => {
    const h = harness([{ path: "/in", action: "image.cleanup.preset", presetId: "corner-br" }]);
    await h.engine.synchronise();
    h.drop(...Array.from({ length: 10 }, (_, i) => `/in/${i}.png`));
    await h.run(1500);
    expect(h.said.map((m) => m.message)).toEqual(["这张没办 · 先装消除模型（设置 → 扩展）"]);
    expect(h.said[0]).toMatchObject({ mood: "sad", actionLabel: "去装模型" });
    await h.run(8000);
    expect(h.said.map((m) => m.message)).toEqual([
      "这张没办 · 先装消除模型（设置 → 扩展）",
      "还有 9 张同样卡着 · 先装消除模型（设置 → 扩展）",
    ]);
    expect(h.activity.get().sessionFailed).toBe(10);
    expect(h.queued).toHaveLength(0);
  });

  test("with the model and a preset, the marks go with the task; a missing preset is a skip", async () => {
    const h = harness([{ path: "/in", action: "image.cleanup.preset", presetId: "corner-br" }], {
      inpaint: true,
    });
    await h.engine.synchronise();
    h.drop("/in/a.png");
    await h.run(1500);
    expect(h.queued[0].params.regionsByPath).toEqual({
      "/in/a.png": [expect.objectContaining({ x: 0.72, y: 0.82, w: 0.26, h: 0.14 })],
    });
    h.settings.folderWatch.watchers[0].presetId = "";
    h.drop("/in/b.png");
    await h.run(1500);
    expect(h.said.at(-1)).toMatchObject({
      message: "这张没办 · 设置里选一套标记",
      actionLabel: "去存标记",
    });
  });
});

describe("retry", () => {
  test("a failed automatic task is queued once more, never twice", async () => {
    const h = harness([{ path: "/in", action: "image.compress" }]);
    await h.engine.synchronise();
    h.drop("/in/a.png");
    await h.run(1500);
    h.fail(h.queued[0]);
    h.fail(h.queued[0]);
    await h.run(0);
    expect(h.queued.map((t) => [t.title, t.params.folderWatchRetry])).toEqual([
      ["自动 · 压图 · a.png", 0],
      ["自动 · 压图 · a.png · 再试", 1],
    ]);
    expect(h.said.at(-1)?.message).toBe("没办成，再试一次 · a.png");
    h.fail(h.queued[1]);
    await h.run(0);
    expect(h.queued).toHaveLength(2);
  });

  test("a task that failed after its cancel is not tried again", async () => {
    const h = harness([{ path: "/in", action: "image.compress" }]);
    await h.engine.synchronise();
    h.drop("/in/a.png");
    await h.run(1500);
    h.fail(h.queued[0], true);
    await h.run(0);
    expect(h.queued).toHaveLength(1);
  });
});
