import { describe, expect, test } from "vitest";

import { insertStatements, patchStatement, rowToTask, type TaskRecord, taskToRow } from "./tasks";

const task = (i: number): TaskRecord => ({
  id: `t${i}`,
  kind: "pdf.merge",
  title: `任务 ${i}`,
  inputs: [`/in/${i}.pdf`],
  params: {},
  status: "queued",
  progress: 0,
  priority: 0,
  createdAt: 1_700_000_000_000 + i,
});

describe("task statements", () => {
  test.each([
    [0, []],
    [1, [1]],
    [60, [60]],
    [61, [60, 1]],
    [121, [60, 60, 1]],
  ])("%i tasks make inserts of %j rows", (n, rows) => {
    const statements = insertStatements(Array.from({ length: n }, (_, i) => task(i)));
    expect(statements.map((s) => s.values.length / 15)).toEqual(rows);
    for (const s of statements) {
      const numbers = [...s.query.matchAll(/\$(\d+)/g)].map((m) => Number(m[1]));
      expect(numbers).toEqual(s.values.map((_, i) => i + 1));
    }
  });

  test.each<[string, Parameters<typeof patchStatement>[1], string | null, unknown[]]>([
    ["empty", {}, null, []],
    [
      "all fields in column order, id last",
      {
        finishedAt: 9,
        params: { a: 1 },
        status: "done",
        startedAt: 8,
        output: "/o",
        error: "e",
        current: "c",
        progress: 100,
        priority: 3,
      },
      "UPDATE tasks SET status = $1, progress = $2, current = $3, error = $4, output = $5, priority = $6, params = $7, started_at = $8, finished_at = $9 WHERE id = $10",
      ["done", 100, "c", "e", "/o", 3, '{"a":1}', 8, 9, "t"],
    ],
    [
      "present without a value writes null, priority 0",
      { error: undefined, priority: undefined },
      "UPDATE tasks SET error = $1, priority = $2 WHERE id = $3",
      [null, 0, "t"],
    ],
  ])("patch: %s", (_name, patch, query, values) => {
    const s = patchStatement("t", patch);
    expect(s?.query ?? null).toBe(query);
    if (s) expect(s.values).toEqual(values);
  });

  test("rows map to records: JSON fallbacks, null columns absent, null priority 0", () => {
    const t = rowToTask({
      id: "a",
      kind: "image.ocr",
      title: "t",
      inputs: "not json",
      output: null,
      params: "[1,2]",
      status: "done",
      progress: 100,
      current: null,
      error: null,
      batch_id: "b",
      priority: null,
      created_at: 5,
      started_at: 6,
      finished_at: null,
    });
    expect(t).toEqual({
      id: "a",
      kind: "image.ocr",
      title: "t",
      inputs: [],
      params: {},
      status: "done",
      progress: 100,
      batchId: "b",
      priority: 0,
      createdAt: 5,
      startedAt: 6,
    });
  });

  test("writing turns absent optional fields into null", () => {
    expect(taskToRow(task(1))).toEqual([
      "t1",
      "pdf.merge",
      "任务 1",
      '["/in/1.pdf"]',
      null,
      "{}",
      "queued",
      0,
      null,
      null,
      null,
      0,
      1_700_000_000_001,
      null,
      null,
    ]);
  });
});
