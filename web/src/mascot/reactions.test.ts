import { describe, expect, test, vi } from "vitest";

import type { MascotMessage } from "../app/seams";
import type { TaskRecord } from "../db/tasks";
import {
  FOLDER_FIRST_SUCCESS_KEY,
  mascotTaskDone,
  mascotTaskFailed,
  taskResultFolder,
} from "./reactions";

const task = (extra: Partial<TaskRecord> = {}): TaskRecord => ({
  id: "t1",
  kind: "pdf.compress",
  title: "合同.pdf",
  inputs: ["/home/u/合同.pdf"],
  params: {},
  status: "done",
  progress: 100,
  priority: 0,
  createdAt: 1,
  ...extra,
});

function setup(opened: "ok" | "fails" = "ok") {
  const said: MascotMessage[] = [];
  const stored = new Map<string, string>();
  const calls: string[] = [];
  const deps = {
    say: (m: MascotMessage) => said.push(m),
    storage: {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    },
    openPath: async (p: string) => {
      calls.push(`open:${p}`);
      if (opened === "fails") throw new Error("no");
    },
    openSettings: (f: string) => calls.push(`settings:${f}`),
    openCleanupTool: () => calls.push("cleanup"),
  };
  return { said, stored, calls, deps };
}

describe("done", () => {
  test.each([
    [task(), "happy", "PDF 压缩 · 瘦身成功。发送邮件更轻盈了。"],
    [
      task({ inputs: ["a", "b", "c", "d", "e"], kind: "pdf.merge" }),
      "star",
      "PDF 合并 · 合好了。一份完整的文档，整整齐齐。",
    ],
    [
      task({ inputs: ["a", "b", "c", "d"], kind: "pdf.merge" }),
      "happy",
      "PDF 合并 · 合好了。一份完整的文档，整整齐齐。",
    ],
    [
      task({ kind: "image.cleanup", params: { mode: "aiErase" } }),
      "happy",
      "智能抹掉 · 抹干净了。",
    ],
    [
      task({ kind: "image.cleanup", params: { mode: "mosaic" } }),
      "happy",
      "去水印 · 弄好了。该盖的盖住了，痕迹也洗干净了。",
    ],
    [task({ kind: "doc.toMarkdown" }), "happy", "任务 · 转好了。打开图文排版还能继续改。"],
    [task({ kind: "toString" }), "happy", "任务 · 处理好了。"],
  ])("%#: %s", (t, mood, message) => {
    const { said, deps } = setup();
    mascotTaskDone(t, deps);
    expect(said).toEqual([{ mood, message }]);
  });

  test("automatic folder: long form with the task's own folder once, then the short form", async () => {
    const { said, calls, deps, stored } = setup();
    // The second watcher's task: its own folder, not the first watcher's.
    const second = task({
      inputs: ["/in/b/扫描.png"],
      output: "/out/二号输出/扫描.png",
      params: { fromFolderWatch: true, folderWatchId: "w2" },
    });
    mascotTaskDone(second, deps);
    expect(said[0]).toMatchObject({
      mood: "happy",
      message: "办好了 · 扫描.png · 打开「二号输出」发出去就行",
      actionLabel: "打开结果夹",
    });
    expect(stored.get(FOLDER_FIRST_SUCCESS_KEY)).toBeTruthy();
    said[0].onAction!();
    await vi.waitFor(() => expect(calls).toEqual(["open:/out/二号输出"]));

    mascotTaskDone(
      task({ inputs: [], params: { fromFolderWatch: true, outputDir: "/o/甲/" } }),
      deps,
    );
    expect(said[1]).toEqual({ mood: "happy", message: "办好了 · 文件 · 在「甲」" });
  });

  test("automatic folder: the action falls back to the settings", async () => {
    const failing = setup("fails");
    mascotTaskDone(task({ params: { fromFolderWatch: true, outputDir: "/x" } }), failing.deps);
    failing.said[0].onAction!();
    await vi.waitFor(() => expect(failing.calls).toEqual(["open:/x", "settings:folder-watch"]));

    const unknown = setup();
    mascotTaskDone(task({ params: { fromFolderWatch: true } }), unknown.deps);
    expect(unknown.said[0].message).toContain("打开「自动输出」");
    unknown.said[0].onAction!();
    expect(unknown.calls).toEqual(["settings:folder-watch"]);
  });

  test.each([
    [{ params: { outputDir: "/a/b" } }, "/a/b"],
    [{ output: "/c/d.pdf", params: { outputPath: "/e/f.pdf" } }, "/c"],
    [{ params: { outputPath: "/e/f.pdf" } }, "/e"],
    [{ params: { outputDir: 3 } }, ""],
  ])("result folder %#", (extra, folder) => {
    expect(taskResultFolder(task(extra as Partial<TaskRecord>))).toBe(folder);
  });
});

describe("failed", () => {
  test.each([
    ["image.format", "换格式没成，看看侧栏里的原因再试一次"],
    ["excel.toCsv", "这本没转成，看看侧栏里的原因再试一次"],
    ["excel.merge", "这批没合上，看看侧栏原因再试一次"],
    ["excel.split", "这本没拆开，看看侧栏原因再试一次"],
    ["pdf.merge", "这个文件阿帆打不开…试试另存一份再拖进来？"],
  ])("%s", (kind, message) => {
    const { said, deps } = setup();
    mascotTaskFailed(task({ kind, status: "failed", error: "坏了" }), deps);
    expect(said).toEqual([{ mood: "sad", message }]);
  });

  test("the already-in-format error says nothing", () => {
    const { said, deps } = setup();
    mascotTaskFailed(
      task({ kind: "image.format", error: "这批已经是目标格式了，换一个格式再转" }),
      deps,
    );
    expect(said).toEqual([]);
  });

  test.each([
    ["还没装消除模型", "先装消除模型（设置 → 扩展）", "去装模型", "settings:extensions"],
    ["没有可用的标记", "先去「去水印」存一套标记", "去存标记", "cleanup"],
    ["写入失败", "看看结果夹能不能写", "打开设置", "settings:folder-watch"],
  ])("automatic folder: %s", (error, step, label, call) => {
    const { said, deps, calls } = setup();
    mascotTaskFailed(
      task({ inputs: ["/in/图.png"], error, params: { fromFolderWatch: true } }),
      deps,
    );
    expect(said[0]).toMatchObject({
      mood: "sad",
      message: `这张没成 · 图.png · ${step}`,
      actionLabel: label,
    });
    said[0].onAction!();
    expect(calls).toEqual([call]);
  });
});
