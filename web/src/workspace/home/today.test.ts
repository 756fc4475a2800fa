import { afterEach, describe, expect, test } from "vitest";

import type { TaskRecord, TaskStatus } from "../../tasks";
import { todaySummary } from "./today";

let n = 0;
function task(
  status: TaskStatus,
  finishedAt?: number,
  patch: Partial<TaskRecord> = {},
): TaskRecord {
  return {
    id: `t${++n}`,
    kind: "pdf.merge",
    title: "t",
    inputs: [],
    params: {},
    status,
    progress: 0,
    priority: 0,
    createdAt: 0,
    finishedAt,
    ...patch,
  };
}

describe("today card", () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });

  // Local midnight differs per zone: the same instants are built in each zone's own time.
  test.each(["Asia/Shanghai", "America/Los_Angeles"])(
    "counts from local midnight under %s",
    (tz) => {
      process.env.TZ = tz;
      const midnight = new Date(2026, 5, 2).getTime();
      const now = midnight + 9 * 3600_000;
      const tasks = [
        task("done", midnight + 30_000),
        task("done", midnight - 30_000),
        task("done", midnight + 60_000, {
          kind: "image.compress",
          params: { compressBefore: 3 * 1048576, compressAfter: 1048576 },
        }),
        // Grown files save nothing, and other kinds never count as saved.
        task("done", midnight + 60_000, {
          kind: "pdf.compress",
          params: { compressBefore: 1000, compressAfter: 1500 },
        }),
        task("done", midnight + 60_000, {
          kind: "excel.merge",
          params: { compressBefore: 5000, compressAfter: 0 },
        }),
        task("failed", midnight - 2000),
      ];
      expect(todaySummary(tasks, now)).toEqual({ text: "今天办了 4 份 · 少占了约 2.00 MB" });
      // Seen a second before midnight, only what had finished by then, all of it the day before.
      const before = midnight - 1000;
      const seen = tasks.filter((t) => (t.finishedAt ?? 0) <= before);
      expect(todaySummary(seen, before).text).toBe("今天办了 1 份 · 有 1 个没成，点这儿重试");
    },
  );

  test("follow-up: running, else queued, else failed or canceled today", () => {
    const now = Date.now();
    const running = task("running");
    const queued = [task("queued"), task("queued")];
    const failed = task("failed", now - 1000);
    const canceled = task("canceled", now - 2000);
    const done = task("done", now - 500);
    expect(todaySummary([running, ...queued, failed, done], now)).toEqual({
      text: "今天办了 1 份 · 还有 1 个正在处理",
      openTaskId: running.id,
    });
    expect(todaySummary([...queued, failed], now)).toEqual({
      text: "今天办了 0 份 · 还有 2 个在排队",
      openTaskId: queued[0].id,
    });
    expect(todaySummary([failed, canceled, done], now)).toEqual({
      text: "今天办了 1 份 · 有 2 个没成，点这儿重试",
      openTaskId: failed.id,
    });
    expect(todaySummary([task("done", now - 3 * 86_400_000)], now)).toEqual({ text: "" });
  });
});
