// The office runners against a scripted bridge: each command answers as the script says and may
// send progress events while it runs, so the mapping, the ids and the listener's life show.
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { TaskRecord } from "../../db/tasks";
import type { RunnerContext } from "../../tasks/queue";

type Handler = (e: { event: string; payload: unknown }) => void;
type Script = (
  args: Record<string, unknown>,
  emit: (event: string, payload: unknown) => void,
) => unknown;

const bridge = vi.hoisted(() => ({
  listeners: new Map<string, Set<Handler>>(),
  scripts: new Map<string, Script>(),
  calls: [] as [string, Record<string, unknown>][],
}));

vi.mock("../../shell-api", () => ({
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    bridge.calls.push([command, args]);
    const script = bridge.scripts.get(command);
    if (!script) throw new Error(`no script for ${command}`);
    const emit = (event: string, payload: unknown) =>
      bridge.listeners.get(event)?.forEach((h) => h({ event, payload }));
    return script(args, emit);
  },
  listen: async (event: string, handler: Handler) => {
    let set = bridge.listeners.get(event);
    if (!set) bridge.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  },
}));

const { createOfficeRunners } = await import("./runners");
const runners = createOfficeRunners();

beforeEach(() => {
  bridge.listeners.clear();
  bridge.scripts.clear();
  bridge.calls.length = 0;
});

const listenerCount = () => [...bridge.listeners.values()].reduce((n, s) => n + s.size, 0);

function context(
  kind: string,
  inputs: string[],
  params: Record<string, unknown>,
  cancelAfter?: number,
) {
  const steps: [number, string][] = [];
  const ctx: RunnerContext = {
    task: { id: "task-1", kind, inputs, params } as unknown as TaskRecord,
    isCanceled: () => cancelAfter !== undefined && steps.length >= cancelAfter,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  return { ctx, steps };
}

const run = (ctx: RunnerContext) => runners[ctx.task.kind as keyof typeof runners]!(ctx);

const ok = (inputPath: string, outputPaths: string[]) => ({
  inputPath,
  outputPath: outputPaths[0] ?? "",
  outputPaths,
  before: 1,
  after: 1,
  success: true,
  error: null,
  sheetNames: [],
});
const bad = (inputPath: string, error: string | null) => ({
  ...ok(inputPath, []),
  outputPath: "",
  success: false,
  error,
});

describe("excel.merge", () => {
  test("maps the command's progress, hears only its own id, then finishes", async () => {
    bridge.scripts.set("excel_merge_cmd", (args, emit) => {
      const id = args.progressId;
      emit("excel-merge-progress", { percent: 0, message: "正在合 · a.xlsx", progressId: id });
      emit("excel-merge-progress", { percent: 70, message: "别人的", progressId: "other" });
      emit("excel-merge-progress", { percent: 50, message: "正在合 · b.xls", progressId: id });
      emit("excel-merge-progress", { percent: 100, message: "写文件…", progressId: id });
      const req = args.req as { outputPath: string };
      return { outputPath: req.outputPath, sheetCount: 2, before: 10, after: 8 };
    });
    const { ctx, steps } = context("excel.merge", ["/d/a.xlsx", "/d/b.xls"], { outputDir: "out" });
    const result = await run(ctx);
    expect(steps).toEqual([
      [3, "准备合 2 本…"],
      [5, "正在合 · a.xlsx"],
      [50, "正在合 · b.xls"],
      [95, "写文件…"],
      [96, "收尾中…"],
      [98, "正在收尾…"],
    ]);
    expect(bridge.calls[0][1]).toEqual({
      req: { inputPaths: ["/d/a.xlsx", "/d/b.xls"], outputPath: "out/a-合并.xlsx" },
      progressId: "task-1",
    });
    expect(result).toEqual({
      output: "out/a-合并.xlsx",
      paramsPatch: { mergeSheetCount: 2, mergeBefore: 10, mergeAfter: 8 },
    });
    expect(listenerCount()).toBe(0);
  });

  test.each([
    [["/d/.xlsx", "/d/b.xlsx"], {}, "out/.xlsx-合并.xlsx"],
    [["/d/a.xlsx", "/d/b.xlsx"], { outputPathOverride: "  /x/chosen.xlsx " }, "/x/chosen.xlsx"],
    [["/d/a.xlsx", "/d/b.xlsx"], { outputPathOverride: "  " }, "out/a-合并.xlsx"],
  ])("inputs %j with %j write %s", async (inputs, extra, path) => {
    bridge.scripts.set("excel_merge_cmd", (args) => ({
      outputPath: (args.req as { outputPath: string }).outputPath,
      sheetCount: 2,
      before: 0,
      after: 0,
    }));
    const { ctx } = context("excel.merge", inputs, { outputDir: "out", ...extra });
    expect((await run(ctx))?.output).toBe(path);
  });

  test("a rejection fails with its text and the listener is gone", async () => {
    bridge.scripts.set("excel_merge_cmd", () => {
      throw new Error("打不开 b.xls：file is encrypted");
    });
    const { ctx, steps } = context("excel.merge", ["/d/a.xlsx", "/d/b.xls"], { outputDir: "o" });
    await expect(run(ctx)).rejects.toThrow("打不开 b.xls：file is encrypted");
    expect(steps.at(-1)).toEqual([96, "收尾中…"]);
    expect(listenerCount()).toBe(0);
  });

  test.each([
    [["/d/a.xlsx", "/d/b.xlsx"], { outputDir: " " }, "先选个文件夹放合并表吧"],
    [["/d/a.xlsx"], { outputDir: "o" }, "至少两本表格再合并"],
  ])("refuses %j with %j before any call", async (inputs, params, text) => {
    await expect(run(context("excel.merge", inputs, params).ctx)).rejects.toThrow(text);
    expect(bridge.calls).toEqual([]);
  });
});

describe("excel.toCsv", () => {
  test.each([
    ["three sheets: the folder", [["/o/a_1.csv", "/o/a_2.csv", "/o/a_3.csv"]], "/o", 3],
    ["one sheet: that file", [["/o/a.csv"]], "/o/a.csv", 1],
  ])("%s", async (_, outputs, output, count) => {
    bridge.scripts.set("excel_to_csv_cmd", (args) =>
      (args.items as { inputPath: string }[]).map((it, i) => ok(it.inputPath, outputs[i])),
    );
    const { ctx } = context("excel.toCsv", ["/d/a.xlsx"], { outputDir: "/o" });
    const result = await run(ctx);
    expect(result?.output).toBe(output);
    expect(result?.paramsPatch).toMatchObject({ csvFileCount: count, csvSuccessCount: 1 });
  });

  test("chosen CSV names win, failures are listed, all failed fails with the first text", async () => {
    bridge.scripts.set("excel_to_csv_cmd", (args) => {
      const items = args.items as { inputPath: string; outputPath: string }[];
      return [ok(items[0].inputPath, [items[0].outputPath]), bad(items[1].inputPath, null)];
    });
    const { ctx } = context("excel.toCsv", ["/d/a.xlsx", "/d/b.xls"], {
      outputDir: "/o",
      outputPathOverrides: { "/d/a.xlsx": "/o/a (1).csv" },
    });
    expect(await run(ctx)).toEqual({
      output: "/o/a (1).csv",
      paramsPatch: {
        csvSuccessCount: 1,
        csvFileCount: 1,
        csvOutputPaths: ["/o/a (1).csv"],
        csvFailures: [{ path: "/d/b.xls", error: "未知错误" }],
      },
    });
    expect((bridge.calls[0][1].items as { outputPath: string }[])[1].outputPath).toBe("/o/b.csv");

    bridge.scripts.set("excel_to_csv_cmd", () => [
      bad("/d/a.xlsx", "这本好像加了密码"),
      bad("/d/b.xls", "x"),
    ]);
    await expect(
      run(context("excel.toCsv", ["/d/a.xlsx", "/d/b.xls"], { outputDir: "/o" }).ctx),
    ).rejects.toThrow("这本好像加了密码");
    bridge.scripts.set("excel_to_csv_cmd", () => [bad("/d/a.xlsx", null)]);
    await expect(
      run(context("excel.toCsv", ["/d/a.xlsx"], { outputDir: "/o" }).ctx),
    ).rejects.toThrow("这批没转成，再试一次？");
  });
});

describe("excel.split", () => {
  test("one failure of two: done, with that failure listed", async () => {
    bridge.scripts.set("excel_split_cmd", () => [
      {
        inputPath: "/d/a.xlsx",
        outputPaths: ["/o/a_S1.xlsx", "/o/a_S2.xlsx"],
        success: true,
        error: null,
      },
      { inputPath: "/d/b.xlsx", outputPaths: [], success: false, error: "这本簿里没有工作表" },
    ]);
    const { ctx, steps } = context("excel.split", ["/d/a.xlsx", "/d/b.xlsx"], { outputDir: "/o" });
    expect(await run(ctx)).toEqual({
      output: "/o",
      paramsPatch: {
        splitSuccessCount: 1,
        splitFileCount: 2,
        splitOutputPaths: ["/o/a_S1.xlsx", "/o/a_S2.xlsx"],
        splitFailures: [{ path: "/d/b.xlsx", error: "这本簿里没有工作表" }],
      },
    });
    expect(steps[0]).toEqual([3, "准备拆 2 本…"]);
    expect(bridge.calls[0][1].items).toEqual([
      { inputPath: "/d/a.xlsx", outputDir: "/o" },
      { inputPath: "/d/b.xlsx", outputDir: "/o" },
    ]);
  });

  test("a blank folder and an all-failed batch fail with their texts", async () => {
    await expect(run(context("excel.split", ["/d/a.xlsx"], {}).ctx)).rejects.toThrow(
      "先选个文件夹放拆开的表吧",
    );
    bridge.scripts.set("excel_split_cmd", () => [
      { inputPath: "/d/a.xlsx", outputPaths: [], success: false, error: "" },
    ]);
    await expect(
      run(context("excel.split", ["/d/a.xlsx"], { outputDir: "/o" }).ctx),
    ).rejects.toThrow("这批没拆开，再试一次？");
  });
});

describe("cancellation", () => {
  test.each([
    ["before the call", 1, 0],
    ["during the call", 2, 1],
  ])("%s ends with nothing returned", async (_, cancelAfter, calls) => {
    bridge.scripts.set("excel_split_cmd", (args, emit) => {
      emit("excel-split-progress", { percent: 50, message: "正在拆", progressId: args.progressId });
      return [{ inputPath: "/d/a.xlsx", outputPaths: ["/o/x.xlsx"], success: true, error: null }];
    });
    const { ctx, steps } = context("excel.split", ["/d/a.xlsx"], { outputDir: "/o" }, cancelAfter);
    expect(await run(ctx)).toEqual({});
    expect(bridge.calls).toHaveLength(calls);
    expect(steps.some(([, t]) => t === "正在收尾…")).toBe(false);
    expect(listenerCount()).toBe(0);
  });
});

describe("office.toPdf", () => {
  test("the command's rejection fails the task; its answer gives output and sizes", async () => {
    bridge.scripts.set("office_to_pdf", () => {
      throw new Error("还没安装转换功能。请先点「立即下载安装」，或选择已下载好的安装文件。");
    });
    const { ctx, steps } = context("office.toPdf", ["/d/a.docx"], {
      outputDir: "/o",
      outputPath: "/o/x.pdf",
    });
    await expect(run(ctx)).rejects.toThrow("还没安装转换功能。");
    expect(steps).toEqual([
      [12, "准备转换…"],
      [35, "正在转换…"],
    ]);
    expect(bridge.calls[0][1]).toEqual({ inputPath: "/d/a.docx", outputDir: "/o" });

    bridge.scripts.set("office_to_pdf", () => ({
      inputPath: "/d/a.docx",
      outputPath: "/o/a.pdf",
      beforeBytes: 100,
      afterBytes: 200,
    }));
    expect(await run(context("office.toPdf", ["/d/a.docx"], { outputDir: "/o" }).ctx)).toEqual({
      output: "/o/a.pdf",
      paramsPatch: { officeBefore: 100, officeAfter: 200 },
    });
    await expect(run(context("office.toPdf", [], { outputDir: "/o" }).ctx)).rejects.toThrow(
      "缺少输入文件",
    );
  });
});
