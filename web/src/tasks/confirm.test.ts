import { afterAll, beforeAll, expect, test } from "vitest";

import { heldRunner, probedQueue, waitFor } from "../test-support/queue-host";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { createTaskConfirmations } from "./confirm";

let host: ShellHost;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());

test("confirmations: texts, nothing asked without active tasks, a late yes leaves a finished task alone", async () => {
  const { queue } = await probedQueue(host);
  const held = heldRunner();
  queue.registerRunner("image.format", held.runner);
  await queue.init();
  const asked: string[] = [];
  let answer: (yes: boolean) => void = () => {};
  let askEnabled = true;
  const c = createTaskConfirmations({
    queue,
    confirmCancel: () => askEnabled,
    confirm: (text, options) => {
      asked.push(`${options.title}|${options.okLabel}|${options.cancelLabel}|${text}`);
      return new Promise((resolve) => (answer = resolve));
    },
  });
  const { ids, batchId } = await queue.enqueueMany(
    [0, 1, 2].map((i) => ({
      kind: "image.format",
      title: `换格式 ${i}`,
      inputs: [`/in/${i}.png`],
    })),
  );
  await waitFor(() => held.started.length === 1, "start");

  // The user is still reading the question when the task finishes.
  const pending = c.cancelTaskWithConfirm(ids[0]);
  held.runs.get(ids[0])!.finish({ output: "/out/0.webp" });
  await waitFor(() => queue.getTask(ids[0])!.status === "done", "done");
  answer(true);
  expect(await pending).toBe(true);
  expect(queue.getTask(ids[0])).toMatchObject({ status: "done", output: "/out/0.webp" });
  expect(asked[0]).toBe(
    "取消任务|取消任务|继续运行|确定要取消该任务吗？正在运行的任务将尽快停止。",
  );

  expect(await c.cancelTaskWithConfirm(ids[0])).toBe(false);
  expect(asked).toHaveLength(1);
  await waitFor(() => held.started.length === 2, "second start");

  const batch = c.cancelBatchWithConfirm(batchId!);
  answer(false);
  expect(await batch).toBe(false);
  expect(asked[1]).toBe(
    "取消任务|取消任务|继续运行|确定要取消这 2 个同批任务吗？正在运行的任务将尽快停止。",
  );
  expect(queue.getTask(ids[2])!.status).toBe("queued");

  askEnabled = false;
  expect(await c.cancelTasksWithConfirm(ids)).toBe(true);
  expect(asked).toHaveLength(2);
  expect(queue.getTask(ids[2])!.status).toBe("canceled");

  expect(await c.retryBatchWithConfirm(batchId!)).toBe(true);
  expect(queue.getTask(ids[2])!.status).not.toBe("canceled");
});
