import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";

import { insertTasks, listTasks, type TaskRecord } from "../db/tasks";
import { heldRunner, probedQueue, settle, waitFor } from "../test-support/queue-host";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { isHeavyKind } from "./kinds";
import { type EnqueueInput, HISTORY_LIMIT, SECRET_MISSING_TEXT, type TaskRunner } from "./queue";

// Every step is a write to a real database over loopback: slow on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });
// Writes land after the in-memory change they follow; reads of the table wait for them.
const eventually = { timeout: 30_000, interval: 20 };

let host: ShellHost;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());

const input = (kind: string, i = 0, extra: Partial<EnqueueInput> = {}): EnqueueInput => ({
  kind,
  title: `${kind} ${i}`,
  inputs: [`/in/${i}`],
  ...extra,
});

// A clock that moves one millisecond per reading, so creation times differ and order is clear.
function tickingClock(start = 1_700_000_000_000) {
  let t = start;
  return () => ++t;
}

describe("scheduling", () => {
  test("two heavy kinds wait for each other while a light one runs beside", async () => {
    const { queue, db } = await probedQueue(host, { now: tickingClock() });
    const held = heldRunner();
    for (const k of ["pdf.merge", "pdf.compress", "image.compress"])
      queue.registerRunner(k, held.runner);
    queue.setConcurrency(2);
    await queue.init();
    const { ids } = await queue.enqueueMany([
      input("pdf.merge"),
      input("pdf.compress"),
      input("image.compress"),
    ]);
    await waitFor(() => held.started.length === 2, "two starts");
    expect(held.started).toEqual([ids[0], ids[2]]);
    await settle();
    expect(held.started.length).toBe(2);

    held.runs.get(ids[0])!.finish({ output: "/out/merged.pdf" });
    await waitFor(() => held.started.length === 3, "compress starts");
    expect(held.started[2]).toBe(ids[1]);
    const rows = await listTasks(db);
    const byId = new Map(rows.map((r) => [r.id, r]));
    expect(byId.get(ids[0])).toMatchObject({
      status: "done",
      progress: 100,
      output: "/out/merged.pdf",
    });
    expect(byId.get(ids[1])!.status).toBe("running");
  });

  test("random queues never overlap heavy kinds, never exceed the limit, run by priority then age", async () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const kinds = [
      "pdf.merge",
      "image.ocr",
      "image.cleanup",
      "image.compress",
      "excel.merge",
      "file.rename",
    ];
    for (let round = 0; round < 8; round++) {
      const { queue } = await probedQueue(host, { now: tickingClock() });
      const concurrency = 1 + Math.floor(random() * 4);
      const running = new Set<string>();
      const violations: string[] = [];
      const order: string[] = [];
      const runner: TaskRunner = async ({ task }) => {
        order.push(task.id);
        running.add(task.kind + ":" + task.id);
        const live = [...running];
        if (live.filter((r) => isHeavyKind(r.split(":")[0])).length > 1)
          violations.push(`heavy ${live}`);
        if (live.length > concurrency) violations.push(`limit ${live}`);
        await new Promise((r) => setTimeout(r, random() * 15));
        running.delete(task.kind + ":" + task.id);
        return {};
      };
      for (const k of kinds) queue.registerRunner(k, runner);
      queue.setConcurrency(concurrency);
      const inputs = Array.from({ length: 6 }, (_, i) =>
        input(kinds[Math.floor(random() * kinds.length)], i, {
          priority: Math.floor(random() * 3),
        }),
      );
      // Queued before the queue is ready, so the whole set competes from the first pick.
      const { ids } = await queue.enqueueMany(inputs);
      await queue.init();
      await waitFor(() => queue.getTasks().every((t) => t.status === "done"), `round ${round}`);
      expect(violations).toEqual([]);
      if (concurrency === 1) {
        const expected = ids
          .map((id, i) => ({ id, p: inputs[i].priority ?? 0, i }))
          .sort((a, b) => b.p - a.p || a.i - b.i)
          .map((e) => e.id);
        expect(order).toEqual(expected);
      }
    }
  }, 180_000);

  test("prioritising the newest queued task starts it next; a running task is left alone", async () => {
    const { queue } = await probedQueue(host, { now: tickingClock() });
    const held = heldRunner();
    queue.registerRunner("file.rename", held.runner);
    await queue.init();
    const first = await queue.enqueue(input("file.rename", 0));
    const a = await queue.enqueue(input("file.rename", 1));
    await queue.enqueue(input("file.rename", 2));
    const c = await queue.enqueue(input("file.rename", 3));
    await waitFor(() => held.started.length === 1, "first start");
    await queue.prioritize(c);
    expect(queue.getTask(c)!.priority).toBe(1);
    await queue.prioritize(first);
    expect(queue.getTask(first)!.priority).toBe(0);
    held.runs.get(first)!.finish();
    await waitFor(() => held.started.length === 2, "next start");
    expect(held.started[1]).toBe(c);
    held.runs.get(c)!.finish();
    await waitFor(() => held.started.length === 3, "then the oldest");
    expect(held.started[2]).toBe(a);
  });

  test("concurrency is 1 until set, then floored and clamped to 1..4", async () => {
    const { queue } = await probedQueue(host);
    expect(queue.getConcurrency()).toBe(1);
    for (const [given, want] of [
      [2.9, 2],
      [0, 1],
      [9, 4],
      [Number.NaN, 1],
    ])
      (queue.setConcurrency(given), expect(queue.getConcurrency()).toBe(want));
  });
});

describe("ending a task", () => {
  test.each<[string, unknown, string]>([
    ["a plain text", "坏了", "坏了"],
    ["an error", new Error("x"), "x"],
    ["an object", { a: 1 }, '{"a":1}'],
  ])("a runner that throws %s fails with that text", async (_name, thrown, text) => {
    const { queue, db } = await probedQueue(host);
    const failed: TaskRecord[] = [];
    queue.onTaskFailed((t) => failed.push(t));
    queue.registerRunner("excel.merge", async () => {
      throw thrown;
    });
    await queue.init();
    const id = await queue.enqueue(input("excel.merge"));
    await waitFor(() => failed.length === 1, "failure");
    expect(failed[0]).toMatchObject({ id, status: "failed", error: text });
    expect(failed[0].finishedAt).toBeTypeOf("number");
    const [row] = await listTasks(db);
    expect(row).toMatchObject({ status: "failed", error: text });
  });

  test("a task queued behind a running one counts as active at once", async () => {
    const { queue } = await probedQueue(host);
    const held = heldRunner();
    queue.registerRunner("image.compress", held.runner);
    await queue.init();
    const first = await queue.enqueue(input("image.compress"));
    await waitFor(() => held.started.length === 1, "start");
    expect(queue.getActive().map((t) => t.id)).toEqual([first]);
    const second = await queue.enqueue(input("image.compress", 1));
    expect(queue.getActive().map((t) => t.id)).toEqual([second, first]);
  });

  test("failed listeners learn whether the failed run had been asked to stop", async () => {
    const { queue } = await probedQueue(host);
    const failed: [string, boolean | undefined][] = [];
    queue.onTaskFailed((t, cancelRequested) => failed.push([t.id, cancelRequested]));
    let started = 0;
    let release = () => {};
    queue.registerRunner("excel.merge", async () => {
      started++;
      await new Promise<void>((r) => (release = r));
      throw new Error("坏了");
    });
    await queue.init();
    const asked = await queue.enqueue(input("excel.merge"));
    await waitFor(() => started === 1, "first start");
    const plain = await queue.enqueue(input("excel.merge", 1));
    await queue.cancel(asked);
    release();
    await waitFor(() => started === 2, "second start");
    release();
    await waitFor(() => failed.length === 2, "failures");
    expect(failed).toEqual([
      [asked, true],
      [plain, false],
    ]);
  });

  test("a kind without a runner fails at once and frees its slot", async () => {
    const { queue } = await probedQueue(host);
    const held = heldRunner();
    queue.registerRunner("image.compress", held.runner);
    await queue.init();
    const missing = await queue.enqueue(input("pdf.merge"));
    const next = await queue.enqueue(input("image.compress"));
    await waitFor(() => held.started.length === 1, "next start");
    expect(held.started).toEqual([next]);
    expect(queue.getTask(missing)).toMatchObject({
      status: "failed",
      error: "未注册的 runner: pdf.merge",
    });
  });

  test("cancelling: queued at once, running when the runner returns, finished not at all", async () => {
    const { queue, db } = await probedQueue(host, { now: tickingClock() });
    const held = heldRunner();
    const done: string[] = [];
    queue.onTaskDone((t) => done.push(t.id));
    queue.registerRunner("image.format", held.runner);
    await queue.init();
    const { ids } = await queue.enqueueMany([0, 1, 2, 3].map((i) => input("image.format", i)));
    const [running, queued, finished, other] = ids;
    await waitFor(() => held.started.length === 1, "start");

    await queue.cancel(queued);
    expect(queue.getTask(queued)).toMatchObject({ status: "canceled" });
    expect(queue.getTask(queued)!.finishedAt).toBeTypeOf("number");

    await queue.cancel(running);
    expect(held.runs.get(running)!.context.isCanceled()).toBe(true);
    held.runs.get(running)!.finish({ output: "/out/written.png" });
    await waitFor(() => held.started.length === 2, "next start");
    expect(queue.getTask(running)!.status).toBe("canceled");
    expect(queue.getTask(running)!.output).toBeUndefined();
    expect(done).toEqual([]);

    held.runs.get(finished)!.finish({ output: "/out/f.png" });
    await waitFor(() => queue.getTask(finished)!.status === "done", "done");
    // A confirmation answered late must not turn written output into a cancelled task.
    await queue.cancel(finished);
    expect(queue.getTask(finished)).toMatchObject({ status: "done", output: "/out/f.png" });
    await waitFor(() => queue.getTask(other)!.status === "running", "last start");

    const rows = new Map((await listTasks(db)).map((r) => [r.id, r]));
    expect(rows.get(queued)!.status).toBe("canceled");
    expect(rows.get(running)).toMatchObject({ status: "canceled" });
    expect(rows.get(running)!.output).toBeUndefined();
    expect(rows.get(finished)!.status).toBe("done");
    expect(rows.get(other)!.status).toBe("running");
  });

  test("cancelBatch touches only the batch's queued and running tasks; retryBatch brings them back", async () => {
    const { queue } = await probedQueue(host, { now: tickingClock() });
    const held = heldRunner();
    queue.registerRunner("excel.split", held.runner);
    queue.setConcurrency(2);
    await queue.init();
    const { ids, batchId } = await queue.enqueueMany([0, 1, 2].map((i) => input("excel.split", i)));
    const loner = await queue.enqueue(input("excel.split", 9));
    await waitFor(() => held.started.length === 2, "starts");
    held.runs.get(ids[0])!.finish();
    await waitFor(() => queue.getTask(ids[0])!.status === "done", "first done");
    await waitFor(() => held.started.length === 3, "third start");
    await queue.cancelBatch(batchId!);
    for (const id of ids.slice(1)) held.runs.get(id)?.finish();
    await waitFor(
      () => ids.slice(1).every((id) => queue.getTask(id)!.status === "canceled"),
      "canceled",
    );
    expect(queue.getTask(ids[0])!.status).toBe("done");
    expect(queue.getTask(loner)!.status).not.toBe("canceled");
    await waitFor(() => held.started.includes(loner), "loner starts");
    await settle();

    await queue.retryBatch(batchId!);
    expect(ids.slice(1).map((id) => queue.getTask(id)!.status)).not.toContain("canceled");
    expect(queue.getTask(ids[1])).not.toHaveProperty("finishedAt");
  });

  test("a final status whose write fails stays shown, frees its slot and is written later", async () => {
    const { queue, db, probe } = await probedQueue(host);
    const held = heldRunner();
    queue.registerRunner("file.rename", held.runner);
    await queue.init();
    const first = await queue.enqueue(input("file.rename", 0));
    const second = await queue.enqueue(input("file.rename", 1));
    await waitFor(() => held.started.length === 1, "start");
    let doneWrites = 0;
    probe.fail = (q, v) =>
      /^UPDATE tasks SET status/.test(q) && v[0] === "done" && doneWrites++ === 0;
    held.runs.get(first)!.finish({ output: "/out/a" });
    await waitFor(() => held.started.length === 2, "second start");
    expect(held.started[1]).toBe(second);
    expect(queue.getTask(first)).toMatchObject({ status: "done", output: "/out/a" });
    await waitFor(() => doneWrites > 0, "failed write");
    await expect
      .poll(async () => (await listTasks(db)).find((r) => r.id === first), eventually)
      .toMatchObject({ status: "done", output: "/out/a" });
  });

  test("a cancel whose write fails puts the task back and rejects", async () => {
    const { queue, db, probe } = await probedQueue(host);
    // Not initialised: nothing starts, the task stays queued.
    const id = await queue.enqueue(input("pdf.merge"));
    probe.fail = (q, v) => /^UPDATE tasks SET status/.test(q) && v[0] === "canceled";
    const seen: string[] = [];
    queue.subscribeTask(id, () => seen.push(queue.getTask(id)!.status));
    await expect(queue.cancel(id)).rejects.toBe("disk I/O error");
    expect(seen).toEqual(["canceled", "queued"]);
    expect((await listTasks(db))[0].status).toBe("queued");
  });
});

describe("progress", () => {
  test("many reports make one update per task; a report just before the end leaves done at 100", async () => {
    const { queue, db, probe } = await probedQueue(host);
    const held = heldRunner();
    const progressWrites = () => probe.count(/^UPDATE tasks SET progress/);
    queue.registerRunner("image.ocr", held.runner);
    await queue.init();
    const id = await queue.enqueue(input("image.ocr"));
    await waitFor(() => held.started.length === 1, "start");
    await settle(50);
    const { context } = held.runs.get(id)!;
    const before = progressWrites();
    for (let i = 1; i <= 50; i++) context.onProgress(i, `正在识别 (${i}/50)`);
    await waitFor(() => progressWrites() > before, "the progress write");
    // Room for a second write, which must not come.
    await settle(250);
    expect(progressWrites() - before).toBe(1);
    expect(queue.getTask(id)).toMatchObject({ progress: 50, current: "正在识别 (50/50)" });

    context.onProgress(70, "快好了");
    held.runs.get(id)!.finish({ output: "/out/a.txt" });
    await waitFor(() => queue.getTask(id)!.status === "done", "done");
    await expect.poll(async () => (await listTasks(db))[0].status, eventually).toBe("done");
    // Room for a late progress write, which must not land over the final one.
    await settle(250);
    const [row] = await listTasks(db);
    expect(row).toMatchObject({ status: "done", progress: 100 });
    expect(row.current).toBeUndefined();
  });
});

describe("records", () => {
  test("enqueueMany: batch ids, one insert per 60 rows, list order as given", async () => {
    const { queue, probe } = await probedQueue(host);
    await queue.init();
    expect(await queue.enqueueMany([])).toEqual({ ids: [] });
    const single = await queue.enqueueMany([input("pdf.edit")]);
    expect(single.batchId).toBeUndefined();
    expect(queue.getTask(single.ids[0])!.batchId).toBeUndefined();
    const three = await queue.enqueueMany([1, 2, 3].map((i) => input("pdf.edit", i)));
    expect(three.batchId).toBeTypeOf("string");
    expect(three.ids.map((id) => queue.getTask(id)!.batchId)).toEqual(Array(3).fill(three.batchId));
    const own = await queue.enqueueMany([
      input("pdf.edit", 4, { batchId: "b1" }),
      input("pdf.edit", 5, { batchId: "b1" }),
    ]);
    expect(own.ids.map((id) => queue.getTask(id)!.batchId)).toEqual(["b1", "b1"]);

    const inserts = probe.count(/^INSERT INTO tasks/);
    const many = await queue.enqueueMany(
      Array.from({ length: 61 }, (_, i) => input("pdf.edit", i)),
    );
    expect(probe.count(/^INSERT INTO tasks/) - inserts).toBe(2);
    expect(
      queue
        .getTasks()
        .slice(0, 61)
        .map((t) => t.id),
    ).toEqual(many.ids);
  });

  test("the history keeps 500 tasks, but never drops an unfinished one", async () => {
    const { queue, db } = await probedQueue(host);
    const seeded: TaskRecord[] = Array.from({ length: HISTORY_LIMIT }, (_, i) => ({
      id: `old-${i}`,
      kind: i === 0 ? "file.rename" : "pdf.merge",
      title: `旧 ${i}`,
      inputs: [],
      params: {},
      status: i === 0 ? "queued" : "done",
      progress: 0,
      priority: 0,
      createdAt: 1000 + i,
    }));
    await insertTasks(db, seeded);
    const held = heldRunner();
    queue.registerRunner("file.rename", held.runner);
    await queue.init();
    await waitFor(() => held.started.length === 1, "oldest runs");
    await queue.enqueueMany([1, 2, 3, 4, 5].map((i) => input("pdf.edit", i)));
    expect(queue.getTasks()).toHaveLength(505);
    held.runs.get("old-0")!.finish();
    await waitFor(() => queue.getTask("old-0")!.status === "done", "done");
    await queue.enqueue(input("pdf.edit", 6));
    expect(queue.getTasks()).toHaveLength(500);
    expect(queue.getTask("old-0")).toBeUndefined();
    expect((await listTasks(db)).length).toBe(506);
  });

  test("purging: 0 days deletes nothing; 7 days deletes old finished rows and keeps live records", async () => {
    const day = 86_400_000;
    const now = 100 * day;
    const { queue, db, probe } = await probedQueue(host, { now: () => now });
    const row = (
      id: string,
      status: TaskRecord["status"],
      createdAt: number,
      finishedAt?: number,
    ): TaskRecord => ({
      id,
      kind: "pdf.bundle",
      title: id,
      inputs: ["/in/a.pdf"],
      params: {},
      status,
      progress: 0,
      priority: 0,
      createdAt,
      ...(finishedAt === undefined ? {} : { finishedAt }),
    });
    await insertTasks(db, [
      row("old-done", "done", now - 20 * day, now - 8 * day),
      row("old-created", "failed", now - 8 * day),
      row("recent-finish", "done", now - 20 * day, now - 6 * day),
    ]);
    const held = heldRunner();
    queue.registerRunner("pdf.bundle", held.runner);
    await queue.init();
    const live = await queue.enqueue({
      ...input("pdf.bundle"),
      params: { userPassword: "s3cret" },
    });
    await waitFor(() => held.started.length === 1, "start");
    const deletes = probe.count(/^DELETE/);
    await queue.purgeStaleCompleted(0);
    expect(probe.count(/^DELETE/)).toBe(deletes);
    await queue.purgeStaleCompleted(7);
    expect(
      queue
        .getTasks()
        .map((t) => t.id)
        .sort(),
    ).toEqual([live, "recent-finish"].sort());
    expect((await listTasks(db)).map((t) => t.id).sort()).toEqual([live, "recent-finish"].sort());
    // The live record, not the stored row: the secret is still there for the run.
    expect(queue.getTask(live)!.params.userPassword).toBe("s3cret");
  });

  test("the open password is never stored, and a run without it fails instead of writing an open file", async () => {
    const { queue, db, connection } = await probedQueue(host);
    const seen: unknown[] = [];
    queue.registerRunner("pdf.bundle", async ({ task }) => {
      seen.push(task.params.userPassword);
      return { output: "/out/b.pdf", paramsPatch: { bytesAfter: 10 } };
    });
    await queue.init();
    const id = await queue.enqueue({
      ...input("pdf.bundle"),
      params: { userPassword: "s3cret", level: 2 },
    });
    const [stored] = await listTasks(db);
    expect(stored.params).toEqual({ level: 2, passwordProtected: true });
    await waitFor(() => queue.getTask(id)!.status === "done", "done");
    expect(seen).toEqual(["s3cret"]);
    await expect
      .poll(async () => (await listTasks(db))[0].params, eventually)
      .toEqual({ level: 2, passwordProtected: true, bytesAfter: 10 });
    const [after] = await listTasks(db);
    expect(JSON.stringify(queue.getTask(id))).not.toContain("s3cret");

    // Queued when the program quit: the next start has no password for it.
    const queuedId = "bundle-left-queued";
    await insertTasks(db, [
      {
        ...after,
        id: queuedId,
        status: "queued",
        createdAt: Date.now(),
        output: undefined,
        finishedAt: undefined,
      },
    ]);
    const { queue: next } = await probedQueue(host, {}, connection);
    next.registerRunner("pdf.bundle", async ({ task }) => {
      seen.push(task.params.userPassword);
      return {};
    });
    await next.init();
    await waitFor(() => next.getTask(queuedId)!.status === "failed", "refused");
    expect(next.getTask(queuedId)!.error).toBe(SECRET_MISSING_TEXT);
    await next.retry(queuedId);
    await waitFor(() => next.getTask(queuedId)!.status === "failed", "refused again");
    expect(seen).toEqual(["s3cret"]);
  });

  test("after a restart, running rows read back canceled and queued rows start once ready", async () => {
    const { queue, db, connection } = await probedQueue(host);
    void queue;
    const base = {
      kind: "file.rename",
      title: "t",
      inputs: [],
      params: {},
      progress: 10,
      priority: 0,
    };
    await insertTasks(db, [
      { ...base, id: "was-running", status: "running", createdAt: 1 },
      { ...base, id: "was-queued", status: "queued", createdAt: 2 },
    ]);
    const restarted = await probedQueue(host, {}, connection);
    const held = heldRunner();
    restarted.queue.registerRunner("file.rename", held.runner);
    await settle(50);
    expect(held.started).toEqual([]);
    await restarted.queue.init();
    expect(restarted.queue.getTask("was-running")!.status).toBe("canceled");
    await waitFor(() => held.started.length === 1, "queued starts");
    expect(held.started).toEqual(["was-queued"]);
  });
});
