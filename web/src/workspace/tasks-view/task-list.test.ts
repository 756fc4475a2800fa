import { describe, expect, test } from "vitest";

import type { TaskRecord, TaskStatus } from "../../tasks";
import { activeGroups, historyGroups, titleDetail } from "./task-list";

function task(id: string, status: TaskStatus, patch: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    kind: "pdf.merge",
    title: `PDF 合并 · ${id}.pdf`,
    inputs: [`/in/${id}.pdf`],
    params: {},
    status,
    progress: 0,
    priority: 0,
    createdAt: 0,
    ...patch,
  };
}

const keys = (groups: { ids: string[] }[]) => groups.map((g) => g.ids.join("+"));

describe("task list groups", () => {
  test("active: one group per batch, running groups first, then oldest first", () => {
    const tasks = [
      task("q2", "queued", { createdAt: 30 }),
      task("b2", "queued", { batchId: "B", createdAt: 20 }),
      task("b1", "running", { batchId: "B", createdAt: 20 }),
      task("q1", "queued", { createdAt: 10 }),
      task("old", "done", { batchId: "B", createdAt: 20, finishedAt: 25 }),
    ];
    expect(keys(activeGroups(tasks))).toEqual(["b2+b1", "q1", "q2"]);
  });

  test("history: groups ordered by their newest finish, creation standing in", () => {
    const tasks = [
      task("late", "done", { createdAt: 5, finishedAt: 50 }),
      task("x1", "failed", { batchId: "X", createdAt: 1, finishedAt: 10 }),
      task("x2", "done", { batchId: "X", createdAt: 1, finishedAt: 60 }),
      task("never", "canceled", { createdAt: 40 }),
      task("run", "running", { createdAt: 70 }),
    ];
    expect(keys(historyGroups(tasks, ""))).toEqual(["x1+x2", "late", "never"]);
  });

  test.each([
    ["磁盘已满", ["bad"]],
    ["pdf 合并", ["bad", "ok"]],
    // The display label of an erasing clean-up
    ["智能抹掉", ["erase"]],
    ["/OUT/", ["ok"]],
    ["in/bad", ["bad"]],
    ["  ", ["bad", "ok", "erase"]],
    ["没有这个", []],
  ])("history search %j", (query, found) => {
    const tasks = [
      task("bad", "failed", { error: "写入失败：磁盘已满", finishedAt: 3 }),
      task("ok", "done", { output: "/out/ok.pdf", finishedAt: 2 }),
      task("erase", "done", {
        kind: "image.cleanup",
        title: "去水印 · a.png",
        params: { mode: "aiErase" },
        finishedAt: 1,
      }),
    ];
    expect(keys(historyGroups(tasks, query))).toEqual(found);
  });

  test.each([
    ["PDF 合并 · a.pdf", "pdf.merge", "a.pdf"],
    ["图片压缩 · 5 张", "image.compress", "5 张"],
    ["自己起的名字", "pdf.merge", "自己起的名字"],
  ])("detail of %s", (title, kind, detail) => {
    expect(titleDetail(task("t", "done", { title, kind }))).toBe(detail);
  });
});
