import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";

import { startShellHost, type ShellHost } from "../test-support/shell-host";
import type { Database } from "./database";
import { openDatabase } from "./open";
import {
  clearRecents,
  deleteAllRecentFiles,
  deleteRecentFile,
  deleteToolUsage,
  listRecentFiles,
  listToolUsage,
  recordRecentFile,
  recordToolUse,
  setToolPinned,
} from "./recents-table";
import {
  deleteFinishedTasks,
  deleteTask,
  insertTask,
  insertTasks,
  listTasks,
  patchTask,
  purgeFinishedBefore,
  type TaskRecord,
  writeProgress,
} from "./tasks";

let host: ShellHost;
let db: Database;
let n = 0;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());
beforeEach(async () => {
  db = await openDatabase(await host.sql(`sqlite:statements-${++n}.db`), {
    recoverInterrupted: true,
  });
});

const task = (id: string, over: Partial<TaskRecord> = {}): TaskRecord => ({
  id,
  kind: "pdf.merge",
  title: id,
  inputs: [],
  params: {},
  status: "queued",
  progress: 0,
  priority: 0,
  createdAt: 1,
  ...over,
});

describe("tasks", () => {
  test("records survive the round trip exactly, in chunks of 60", async () => {
    const tasks = Array.from({ length: 61 }, (_, i) =>
      task(`t${String(i).padStart(2, "0")}`, {
        title: i === 7 ? "'); DROP TABLE tasks;--\u0000 😀 合并" : `任务 ${i}`,
        inputs: [`/in/${i}.pdf`, "/in/b c.pdf"],
        params: { level: "strong", nested: { n: i } },
        createdAt: 1_734_000_000_000 + i,
        batchId: i % 2 ? "batch-1" : undefined,
        priority: i % 3,
        output: i === 3 ? "/out/x.pdf" : undefined,
      }),
    );
    await insertTasks(db, tasks);
    expect(await listTasks(db)).toEqual([...tasks].reverse());
  });

  test("progress, patch and list filters", async () => {
    await insertTask(db, task("a", { createdAt: 1 }));
    await insertTask(db, task("b", { createdAt: 2, status: "running" }));
    await insertTask(db, task("c", { createdAt: 3, status: "done" }));
    await writeProgress(db, [
      { id: "b", progress: 10, current: "第 1 页" },
      { id: "b", progress: 40, current: "第 4 页" },
      { id: "a", progress: 5 },
    ]);
    await patchTask(db, "b", {
      status: "failed",
      error: "坏了",
      params: { x: 1 },
      finishedAt: 9,
      current: undefined,
    });
    await patchTask(db, "a", {});
    expect(await listTasks(db, { statuses: ["failed", "queued"] })).toEqual([
      task("b", {
        createdAt: 2,
        status: "failed",
        progress: 40,
        error: "坏了",
        params: { x: 1 },
        finishedAt: 9,
      }),
      task("a", { createdAt: 1, progress: 5 }),
    ]);
    expect((await listTasks(db, { limit: 0 })).map((t) => t.id)).toEqual(["c"]);
    expect(await listTasks(db, { statuses: [] })).toEqual([]);
    await deleteTask(db, "c");
    expect((await listTasks(db)).map((t) => t.id)).toEqual(["b", "a"]);
  });

  test("an unreadable params or inputs text still loads the row", async () => {
    await insertTask(db, task("a"));
    await db.execute("UPDATE tasks SET params = '{broken', inputs = 'nope' WHERE id = 'a'");
    expect(await listTasks(db)).toEqual([task("a")]);
  });

  test("purge deletes finished tasks strictly before the cut-off, by end or else creation time", async () => {
    await insertTasks(db, [
      task("done-old", { status: "done", createdAt: 1, finishedAt: 99 }),
      task("done-at", { status: "done", createdAt: 1, finishedAt: 100 }),
      task("failed-nofinish-old", { status: "failed", createdAt: 50 }),
      task("canceled-nofinish-new", { status: "canceled", createdAt: 150 }),
      task("canceled-old-created-new-end", { status: "canceled", createdAt: 1, finishedAt: 150 }),
      task("queued-old", { createdAt: 1 }),
      task("running-old", { status: "running", createdAt: 1 }),
    ]);
    await purgeFinishedBefore(db, 100);
    expect((await listTasks(db)).map((t) => t.id).sort()).toEqual([
      "canceled-nofinish-new",
      "canceled-old-created-new-end",
      "done-at",
      "queued-old",
      "running-old",
    ]);
    await deleteFinishedTasks(db);
    expect((await listTasks(db)).map((t) => t.id).sort()).toEqual(["queued-old", "running-old"]);
  });
});

describe("tool usage and recent files", () => {
  const file = (path: string, over: Partial<Parameters<typeof recordRecentFile>[1]> = {}) => ({
    path,
    name: path.split("/").pop()!,
    ext: "pdf",
    role: "input" as const,
    toolId: "pdf-merge",
    lastAt: 1,
    ...over,
  });

  test("a file recorded twice in one role keeps one row, moves up and keeps its size", async () => {
    await recordRecentFile(db, file("/a/x.pdf", { size: 2048, taskId: "t1", lastAt: 10 }));
    await recordRecentFile(db, file("/a/y.pdf", { lastAt: 20 }));
    await recordRecentFile(
      db,
      file("/a/x.pdf", { lastAt: 30, toolId: "pdf-split", taskId: undefined }),
    );
    await recordRecentFile(db, file("/a/x.pdf", { role: "output", size: 7, lastAt: 25 }));
    const files = await listRecentFiles(db);
    expect(files.map((f) => [f.path, f.role, f.size, f.toolId, f.taskId, f.lastAt])).toEqual([
      ["/a/x.pdf", "input", 2048, "pdf-split", undefined, 30],
      ["/a/x.pdf", "output", 7, "pdf-merge", undefined, 25],
      ["/a/y.pdf", "input", undefined, "pdf-merge", undefined, 20],
    ]);
    await deleteRecentFile(db, files[1].id);
    expect(await listRecentFiles(db)).toHaveLength(2);
    await deleteAllRecentFiles(db);
    expect(await listRecentFiles(db)).toEqual([]);
  });

  test("only the newest 500 files are listed", async () => {
    await listRecentFiles(db);
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 501)
       INSERT INTO recent_files (id, path, name, ext, role, tool_id, last_at)
       SELECT 'f' || i, '/f/' || i || '.pdf', i || '.pdf', 'pdf', 'input', 'pdf-merge', i FROM n`,
    );
    const files = await listRecentFiles(db);
    expect(files).toHaveLength(500);
    expect(files[0].lastAt).toBe(501);
    expect(files[499].lastAt).toBe(2);
  });

  test("uses count up, pins rank first, and clearing keeps the pinned tools", async () => {
    await recordToolUse(db, "pdf-merge", 1);
    await recordToolUse(db, "pdf-merge", 5);
    await recordToolUse(db, "image-ocr", 3);
    await setToolPinned(db, "excel-split", true, 4);
    await recordRecentFile(db, file("/a/x.pdf"));
    expect(await listToolUsage(db)).toEqual([
      { toolId: "excel-split", usageCount: 0, lastUsedAt: 4, pinned: true, pinnedAt: 4 },
      { toolId: "pdf-merge", usageCount: 2, lastUsedAt: 5, pinned: false },
      { toolId: "image-ocr", usageCount: 1, lastUsedAt: 3, pinned: false },
    ]);
    await setToolPinned(db, "pdf-merge", true, 9);
    await setToolPinned(db, "excel-split", false, 10);
    expect(
      (await listToolUsage(db)).map((t) => [t.toolId, t.usageCount, t.lastUsedAt, t.pinned]),
    ).toEqual([
      ["pdf-merge", 2, 5, true],
      ["excel-split", 0, 4, false],
      ["image-ocr", 1, 3, false],
    ]);
    await clearRecents(db);
    expect((await listToolUsage(db)).map((t) => t.toolId)).toEqual(["pdf-merge"]);
    expect(await listRecentFiles(db)).toEqual([]);
    await deleteToolUsage(db, "pdf-merge");
    expect(await listToolUsage(db)).toEqual([]);
  });
});
