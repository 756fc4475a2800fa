import { afterAll, beforeAll, describe, expect, test } from "vitest";

import type { TaskRecord } from "../db/tasks";
import { probedQueue, waitFor } from "../test-support/queue-host";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { createRecentsStore } from "./store";

let host: ShellHost;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());

async function setup(sizes: Record<string, number> = {}) {
  const { queue, db } = await probedQueue(host);
  let t = 1_000;
  const recents = createRecentsStore({
    database: async () => db,
    onTaskDone: (l) => queue.onTaskDone(l),
    fileSize: async (path) => {
      if (path in sizes) return sizes[path];
      throw `读取信息失败 ${path}: No such file or directory`;
    },
    now: () => (t += 1000),
  });
  await recents.init();
  return { queue, db, recents };
}

const task = (inputs: string[], output?: string, extra: Partial<TaskRecord> = {}): TaskRecord => ({
  id: `task-${inputs.length}-${output ?? ""}`,
  kind: "image.compress",
  title: "图片压缩",
  inputs,
  params: {},
  status: "done",
  progress: 100,
  priority: 0,
  createdAt: 1,
  ...(output ? { output } : {}),
  ...extra,
});

describe("tool usage", () => {
  test("uses count up, pins go first, clearing keeps the pinned tools", async () => {
    const { recents } = await setup();
    await recents.recordToolUsage("pdf-merge");
    await recents.recordToolUsage("image-compress");
    await recents.recordToolUsage("pdf-merge");
    expect(recents.getTools().map((t) => [t.toolId, t.usageCount])).toEqual([
      ["pdf-merge", 2],
      ["image-compress", 1],
    ]);

    const shown: string[][] = [];
    const stop = recents.subscribe(() => shown.push(recents.getTools().map((t) => t.toolId)));
    await recents.togglePin("ocr-never-opened");
    stop();
    // Shown at once, then again after the reload from the database.
    expect(shown).toEqual([
      ["ocr-never-opened", "pdf-merge", "image-compress"],
      ["ocr-never-opened", "pdf-merge", "image-compress"],
    ]);
    expect(recents.getTools()[0]).toMatchObject({ usageCount: 0, pinned: true });

    await recents.recordToolUsage("image-compress");
    expect(recents.getTools().map((t) => t.toolId)).toEqual([
      "ocr-never-opened",
      "image-compress",
      "pdf-merge",
    ]);
    await recents.togglePin("pdf-merge");
    await recents.togglePin("ocr-never-opened");
    expect(recents.getTools().map((t) => [t.toolId, t.pinned])).toEqual([
      ["pdf-merge", true],
      ["image-compress", false],
      ["ocr-never-opened", false],
    ]);

    await recents.recordTaskFiles(task(["/in/a.png"]));
    await recents.clearAll();
    expect(recents.getFiles()).toEqual([]);
    expect(recents.getTools().map((t) => [t.toolId, t.usageCount])).toEqual([["pdf-merge", 2]]);
    await recents.removeTool("pdf-merge");
    expect(recents.getTools()).toEqual([]);
  });
});

describe("recent files", () => {
  test("finished tasks record their inputs and output, one row per path and role", async () => {
    const { queue, recents } = await setup({ "/docs/a.docx": 2048, "/out/a.pdf": 4096 });
    queue.registerRunner("office.toPdf", async ({ task }) => ({
      output: task.inputs[0].replace("docs", "out").replace(".docx", ".pdf"),
    }));
    queue.registerRunner("file.rename", async ({ task }) => ({ output: task.inputs[0] }));
    await queue.init();
    await queue.enqueue({
      kind: "office.toPdf",
      title: "Office 转 PDF",
      inputs: ["/docs/a.docx", "/docs/Missing.DOCX"],
      params: { officeToolId: "excel-to-pdf" },
    });
    await waitFor(() => recents.getFiles().length === 3, "three files");
    const byPath = new Map(recents.getFiles().map((f) => [`${f.role}:${f.path}`, f]));
    expect(byPath.get("input:/docs/a.docx")).toMatchObject({
      name: "a.docx",
      ext: "docx",
      size: 2048,
      toolId: "excel-to-pdf",
    });
    expect(byPath.get("input:/docs/Missing.DOCX")).toMatchObject({
      name: "Missing.DOCX",
      ext: "docx",
    });
    expect(byPath.get("input:/docs/Missing.DOCX")!.size).toBeUndefined();
    expect(byPath.get("output:/out/a.pdf")).toMatchObject({ size: 4096, role: "output" });

    // Output equal to an input: once per role.
    await queue.enqueue({ kind: "file.rename", title: "批量重命名", inputs: ["/docs/a.docx"] });
    await waitFor(
      () => recents.getFiles().some((f) => f.role === "output" && f.path === "/docs/a.docx"),
      "output row",
    );
    const rows = recents.getFiles().filter((f) => f.path === "/docs/a.docx");
    expect(rows.map((f) => f.role).sort()).toEqual(["input", "output"]);
    // A record without a size keeps the size known before.
    expect(rows.find((f) => f.role === "input")!.size).toBe(2048);
    expect(rows.find((f) => f.role === "input")!.toolId).toBe("file-rename");

    const [first] = recents.getFiles();
    await recents.removeFile(first.id);
    expect(recents.getFiles().map((f) => f.id)).not.toContain(first.id);
    await recents.clearFiles();
    expect(recents.getFiles()).toEqual([]);
  });

  test("the list holds the newest 500 files while the table keeps them all", async () => {
    const { db, recents } = await setup();
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499)
       INSERT INTO recent_files (id, path, name, ext, role, tool_id, last_at)
       SELECT 'seed-' || i, '/many/f' || i || '.txt', 'f' || i || '.txt', 'txt', 'input', 'file-rename', 10 + i FROM n`,
    );
    await recents.recordTaskFiles(task(["/many/new.txt"]));
    expect(recents.getFiles()).toHaveLength(500);
    expect(recents.getFiles()[0].path).toBe("/many/new.txt");
    expect(recents.getFiles().map((f) => f.path)).not.toContain("/many/f0.txt");
    const [{ n }] = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM recent_files");
    expect(n).toBe(501);
  });
});
