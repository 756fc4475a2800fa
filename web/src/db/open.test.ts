import { randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { openDatabase } from "./open";
import { readAllSettings, upsertSetting } from "./settings-table";
import { listToolUsage } from "./recents-table";
import { insertTasks, listTasks, type TaskRecord } from "./tasks";

let host: ShellHost;
let n = 0;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());

const fresh = () => `sqlite:open-${++n}.db`;
const open = async (conn: string, window = "main", now = 1_000) =>
  openDatabase(await host.sql(conn, window), {
    recoverInterrupted: window === "main",
    now: () => now,
  });

// The tasks table as the first released version made it: no batch id, no priority.
async function oldFile(conn: string, rows: [id: string, status: string][]) {
  const sql = await host.sql(conn, "fixture");
  await sql.execute(
    `CREATE TABLE tasks (id TEXT PRIMARY KEY, kind TEXT NOT NULL, title TEXT NOT NULL, inputs TEXT NOT NULL,
     output TEXT, params TEXT NOT NULL DEFAULT '{}', status TEXT NOT NULL, progress INTEGER NOT NULL DEFAULT 0,
     current TEXT, error TEXT, created_at INTEGER NOT NULL, started_at INTEGER, finished_at INTEGER)`,
  );
  for (const [i, [id, status]] of rows.entries()) {
    await sql.execute(
      "INSERT INTO tasks (id, kind, title, inputs, status, created_at) VALUES ($1, 'pdf.merge', $2, '[]', $3, $4)",
      [id, `旧任务 ${id}`, status, 100 + i],
    );
  }
  await sql.close();
}

const columns = async (conn: string) =>
  (
    await (await host.sql(conn, "fixture")).select<{ name: string }>("PRAGMA table_info(tasks)")
  ).map((c) => c.name);

describe("opening the database", () => {
  test("a new file gets WAL, the four tables and their six indexes", async () => {
    const conn = fresh();
    const db = await open(conn);
    await readAllSettings(db);
    await listToolUsage(db);
    const [{ journal_mode }] = await db.select<{ journal_mode: string }>("PRAGMA journal_mode");
    expect(journal_mode).toBe("wal");
    const objects = await db.select<{ type: string; name: string }>(
      "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
    );
    expect(objects.map((o) => `${o.type}:${o.name}`)).toEqual([
      "index:idx_files_at",
      "index:idx_tasks_batch",
      "index:idx_tasks_created",
      "index:idx_tasks_status",
      "index:idx_tool_pinned",
      "index:idx_tool_used",
      "table:app_settings",
      "table:recent_files",
      "table:tasks",
      "table:tool_usage",
    ]);
  });

  test("an old file gains batch_id and priority; its rows read priority 0", async () => {
    const conn = fresh();
    await oldFile(conn, [
      ["a", "done"],
      ["b", "queued"],
    ]);
    const db = await open(conn);
    expect(await columns(conn)).toEqual(expect.arrayContaining(["batch_id", "priority"]));
    const tasks = await listTasks(db);
    expect(tasks.map((t) => [t.id, t.priority, t.batchId])).toEqual([
      ["b", 0, undefined],
      ["a", 0, undefined],
    ]);
  });

  test("only the main window's open cancels tasks a crash left running", async () => {
    const conn = fresh();
    await oldFile(conn, [["r", "running"]]);
    const pet = await open(conn, "pet", 5_000);
    expect((await listTasks(pet))[0]).toMatchObject({ status: "running" });
    expect((await listTasks(pet))[0].finishedAt).toBeUndefined();
    const main = await open(conn, "main", 7_000);
    expect((await listTasks(main))[0]).toMatchObject({ status: "canceled", finishedAt: 7_000 });
  });

  test("two windows opening an old file at once both succeed", async () => {
    const conn = fresh();
    await oldFile(conn, [["x", "done"]]);
    const [main, pet] = await Promise.all([open(conn, "main"), open(conn, "pet")]);
    expect(await listTasks(main)).toHaveLength(1);
    expect(await listTasks(pet)).toHaveLength(1);
    expect((await columns(conn)).filter((c) => c === "priority")).toHaveLength(1);
  });

  test("a file that is not a database fails the open and stays as it was", async () => {
    const name = `corrupt-${++n}.db`;
    const path = join(host.dataDir, name);
    const junk = randomBytes(4096);
    writeFileSync(path, junk);
    await expect(open(`sqlite:${name}`)).rejects.toMatch(/not a database/);
    expect(readFileSync(path).equals(junk)).toBe(true);
  });

  test("a failed batch insert leaves nothing behind, and other writes are not rolled back with it", async () => {
    const db = await open(fresh());
    const tasks: TaskRecord[] = Array.from({ length: 61 }, (_, i) => ({
      id: i === 60 ? "t0" : `t${i}`,
      kind: "image.compress",
      title: "t",
      inputs: [],
      params: {},
      status: "queued",
      progress: 0,
      priority: 0,
      createdAt: i,
    }));
    const failing = insertTasks(db, tasks);
    const other = upsertSetting(db, "behavior.autoOpen", true);
    await expect(failing).rejects.toMatch(/UNIQUE/);
    await other;
    expect(await listTasks(db)).toEqual([]);
    expect((await readAllSettings(db)).get("behavior.autoOpen")).toBe(true);
  });

  test("each window's table set-up runs once, however many callers race for it", async () => {
    const sql = await host.sql(fresh());
    const seen: string[] = [];
    const counting = {
      ...sql,
      execute: (q: string, v?: unknown[]) => (seen.push(q), sql.execute(q, v)),
    };
    const db = await openDatabase(counting, { recoverInterrupted: false });
    await Promise.all([
      readAllSettings(db),
      readAllSettings(db),
      listToolUsage(db),
      listToolUsage(db),
    ]);
    expect(seen.filter((q) => q.includes("CREATE TABLE IF NOT EXISTS app_settings"))).toHaveLength(
      1,
    );
    expect(seen.filter((q) => q.includes("CREATE TABLE IF NOT EXISTS tool_usage"))).toHaveLength(1);
  });
});
