import { describe, expect, test } from "vitest";

import type { TaskRecord } from "../db/tasks";
import { batchTaskProgress, taskCompletionText, taskProgressView } from "./display";
import { addSample, type ProgressSample, remainingSeconds, remainingText } from "./estimate";

const t = (
  status: TaskRecord["status"],
  progress = 0,
  extra: Partial<TaskRecord> = {},
): TaskRecord => ({
  id: `${status}-${progress}-${extra.current ?? ""}`,
  kind: "image.compress",
  title: "图片压缩 · 3 张",
  inputs: ["/a.png", "/b.png", "/c.png"],
  params: {},
  status,
  progress,
  priority: 0,
  createdAt: 1,
  ...extra,
});

describe("batch progress", () => {
  test("none, one, finished and active batches", () => {
    expect(batchTaskProgress([])).toBeUndefined();
    const one = t("running", 40);
    expect(batchTaskProgress([one])).toBe(one);

    const allDone = batchTaskProgress([
      t("done", 100),
      t("done", 100, { current: "x" }),
      t("done", 100, { current: "y" }),
    ]);
    expect(allDone).toMatchObject({ status: "done", title: "办好了3 份", current: "y" });
    const failed = t("failed", 0, { error: "坏了" });
    expect(batchTaskProgress([t("done", 100), failed, t("canceled")])).toBe(failed);

    const running = batchTaskProgress([
      t("done", 100),
      t("running", 40, { current: "正在压第 2 张…" }),
      t("queued"),
    ]);
    expect(running).toMatchObject({
      status: "running",
      progress: 47,
      current: "正在压第 2 张 · 第 2 / 3 份",
    });
    const waiting = batchTaskProgress([t("done", 100), t("done", 100), t("queued")]);
    expect(waiting).toMatchObject({ status: "queued", progress: 67, current: "第 3 / 3 份" });
  });
});

describe("progress view", () => {
  test.each<[string, TaskRecord, Partial<ReturnType<typeof taskProgressView>>]>([
    [
      "queued",
      t("queued"),
      { title: "排着队", text: "排会儿队，马上轮到…", percent: 0, counter: "共3张" },
    ],
    ["started", t("running", 0), { title: "正在压图…", text: "正在本地压缩…", percent: 2 }],
    [
      "a step in the text",
      t("running", 50, { current: "压缩 (2/3)" }),
      { counter: "第2/3张", percent: 50 },
    ],
    ["finishing", t("running", 99), { title: "收个尾…", finishing: true }],
    [
      "a kind without steps in its text",
      t("running", 10, { kind: "pdf.merge", current: "合并 (1/4)" }),
      { counter: "共3份", ariaLabel: "PDF 合并进度" },
    ],
  ])("%s", (_name, task, want) => {
    expect(taskProgressView(task)).toMatchObject(want);
  });

  test("a page's own item count replaces the input count, never a step", () => {
    expect(taskProgressView(t("running", 10), 12).counter).toBe("共12张");
    expect(taskProgressView(t("running", 10, { current: "压缩 (2/3)" }), 12).counter).toBe(
      "第2/3张",
    );
  });
});

test.each([
  ["pdf.merge", "合并完成"],
  ["excel.toCsv", "CSV 已导出"],
  ["image.cleanup", "去水印完成"],
  ["some.future", "处理好了。"],
  ["toString", "处理好了。"],
])("completion text of %s", (kind, text) => {
  expect(taskCompletionText(kind)).toBe(text);
});

describe("time estimate", () => {
  test("close reports make one sample; only eight stay", () => {
    const s: ProgressSample[] = [];
    addSample(s, 0, 10);
    addSample(s, 100, 11);
    addSample(s, 300, 12);
    expect(s).toHaveLength(1);
    for (let i = 1; i <= 20; i++) addSample(s, 1000 * i, 10 + 5 * i);
    expect(s).toHaveLength(8);
  });

  test("rate from the samples, else from the elapsed time", () => {
    const samples = [
      { t: 0, p: 10 },
      { t: 10_000, p: 30 },
    ];
    expect(remainingSeconds(samples, 30, 0, 10_000)).toBe(35);
    expect(remainingSeconds([], 100, undefined, 0)).toBe(0);
    expect(remainingSeconds([], 25, 0, 10_000)).toBe(30);
    expect(remainingSeconds([], 1, 0, 10_000)).toBeUndefined();
  });

  test.each<[number | undefined, string]>([
    [undefined, ""],
    [0, "即将完成"],
    [-3, "即将完成"],
    [59, "约59 秒"],
    [60, "约 1 分钟"],
    [61, "约2 分钟"],
    [600, "约10 分钟"],
  ])("%s s reads %j", (s, text) => {
    expect(remainingText(s)).toBe(text);
  });
});
