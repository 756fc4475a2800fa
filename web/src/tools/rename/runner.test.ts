// The rename runner against the real file_rename in a temporary folder.
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test, vi } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import { renameFile } from "../../files";
import { bindHostShell, releaseHostShell } from "../../test-support/host-shell";
import { probedQueue, settle, waitFor } from "../../test-support/queue-host";
import type { RunnerContext } from "../../tasks/queue";
import { buildPlans, DEFAULT_RENAME_RULE } from "./plan";
import { createRenameRunner } from "./runner";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });

beforeAll(() => bindHostShell(), 180_000);
afterAll(releaseHostShell);

const runner = createRenameRunner(renameFile);

function folderWith(...names: string[]): string {
  const dir = mkdtempSync(join(tmpdir(), "qb-rename-"));
  for (const name of names) writeFileSync(join(dir, name), name);
  return dir;
}

function run(params: Record<string, unknown>, canceledAfter = Infinity) {
  const steps: [number, string][] = [];
  const ctx: RunnerContext = {
    task: { id: "t", kind: "file.rename", inputs: [], params } as unknown as TaskRecord,
    isCanceled: () => steps.length >= canceledAfter,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  return { steps, result: runner(ctx) };
}

const numbered = (dir: string, names: string[]) =>
  buildPlans(
    names.map((n) => join(dir, n)),
    DEFAULT_RENAME_RULE,
  );

test("three renames, progress per plan, the folder as output", async () => {
  const dir = folderWith("a.txt", "b.txt", "c.txt");
  const { steps, result } = run({ plans: numbered(dir, ["a.txt", "b.txt", "c.txt"]) });
  expect(await result).toEqual({ output: dir });
  expect(readdirSync(dir).sort()).toEqual(["001-a.txt", "002-b.txt", "003-c.txt"]);
  expect(steps).toEqual([
    [32, "重命名 (1/3)…"],
    [63, "重命名 (2/3)…"],
    [95, "重命名 (3/3)…"],
  ]);
  expect(readFileSync(join(dir, "002-b.txt"), "utf8")).toBe("b.txt");
});

test("an existing target stops the batch there; earlier renames stay, the file keeps its bytes", async () => {
  const dir = folderWith("a.txt", "b.txt", "c.txt", "002-b.txt");
  writeFileSync(join(dir, "002-b.txt"), "keep me");
  const { result } = run({ plans: numbered(dir, ["a.txt", "b.txt", "c.txt"]) });
  await expect(result).rejects.toThrow(`目标已存在: ${join(dir, "002-b.txt")}`);
  expect(readdirSync(dir).sort()).toEqual(["001-a.txt", "002-b.txt", "b.txt", "c.txt"]);
  expect(readFileSync(join(dir, "002-b.txt"), "utf8")).toBe("keep me");
});

test("stored plans that would leave their folder, or an unknown mode, are refused", async () => {
  const dir = folderWith("a.txt");
  const out = { from: join(dir, "a.txt"), to: join(dir, "../a.txt"), newName: "../a.txt" };
  await expect(run({ plans: [out] }).result).rejects.toThrow("新文件名无效: a.txt");
  const moved = { from: join(dir, "a.txt"), to: join(dir, "sub/a.txt"), newName: "a.txt" };
  await expect(run({ plans: [moved] }).result).rejects.toThrow("新文件名无效: a.txt");
  await expect(run({ plans: [], renameMode: "glob" }).result).rejects.toThrow("当前命名模式不可用");
  expect(existsSync(join(dir, "a.txt"))).toBe(true);
  expect(await run({ plans: [] }).result).toEqual({ output: "" });
});

test("a cancel after the first rename leaves one renamed file and a canceled task", async () => {
  const dir = folderWith("a.txt", "b.txt", "c.txt");
  const { queue } = await probedQueue(await bindHostShell());
  let cancel = () => {};
  queue.registerRunner("file.rename", (ctx) =>
    runner({
      ...ctx,
      onProgress: (p, t) => {
        ctx.onProgress(p, t);
        if (p < 40) cancel();
      },
      get task() {
        return ctx.task;
      },
      isCanceled: ctx.isCanceled,
    }),
  );
  await queue.init();
  const plans = numbered(dir, ["a.txt", "b.txt", "c.txt"]);
  const id = await queue.enqueue({
    kind: "file.rename",
    title: "批量重命名 · 3 个",
    inputs: plans.map((p) => p.from),
    params: { plans, renameMode: "simple", renameRule: DEFAULT_RENAME_RULE },
  });
  cancel = () => void queue.cancel(id);
  await waitFor(() => ["done", "failed", "canceled"].includes(queue.getTask(id)!.status), "end");
  expect(queue.getTask(id)!.status).toBe("canceled");
  // Asked for while the first rename is under way: that one stays done, no other starts.
  expect(readdirSync(dir).sort()).toEqual(["001-a.txt", "b.txt", "c.txt"]);
  await settle(300);
});
