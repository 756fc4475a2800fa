// Cancelling with the user's confirmation (when the settings ask for it) and retrying a batch.
import type { TaskRecord } from "../db/tasks";
import { isActiveStatus } from "./kinds";
import type { TaskQueue } from "./queue";

export interface ConfirmOptions {
  title: string;
  kind: "warning";
  okLabel: string;
  cancelLabel: string;
}

export interface TaskConfirmDeps {
  queue: TaskQueue;
  confirmCancel: () => boolean;
  confirm: (text: string, options: ConfirmOptions) => Promise<boolean>;
}

const TAIL = "正在运行的任务将尽快停止。";
const OPTIONS: ConfirmOptions = {
  title: "取消任务",
  kind: "warning",
  okLabel: "取消任务",
  cancelLabel: "继续运行",
};

export function createTaskConfirmations(deps: TaskConfirmDeps) {
  const { queue } = deps;
  const active = (tasks: (TaskRecord | undefined)[]) =>
    tasks.filter((t): t is TaskRecord => !!t && isActiveStatus(t.status));

  // Whether the user agreed; true without asking when the settings say not to ask.
  const agree = (text: string) =>
    deps.confirmCancel() ? deps.confirm(text, OPTIONS) : Promise.resolve(true);

  // The tasks are cancelled as they are when the answer comes: one that finished meanwhile
  // keeps its result.
  const cancelAll = async (ids: string[]) => {
    for (const id of ids) await queue.cancel(id);
  };

  return {
    async cancelTaskWithConfirm(id: string): Promise<boolean> {
      if (active([queue.getTask(id)]).length === 0) return false;
      if (!(await agree(`确定要取消该任务吗？${TAIL}`))) return false;
      await cancelAll([id]);
      return true;
    },

    async cancelTasksWithConfirm(ids: readonly string[]): Promise<boolean> {
      const tasks = active(ids.map((id) => queue.getTask(id)));
      if (tasks.length === 0) return false;
      const text =
        tasks.length === 1
          ? `确定要取消该任务吗？${TAIL}`
          : `确定要取消这 ${tasks.length} 个任务吗？${TAIL}`;
      if (!(await agree(text))) return false;
      await cancelAll(tasks.map((t) => t.id));
      return true;
    },

    async cancelBatchWithConfirm(batchId: string): Promise<boolean> {
      const tasks = active(queue.getTasks().filter((t) => t.batchId === batchId));
      if (tasks.length === 0) return false;
      if (!(await agree(`确定要取消这 ${tasks.length} 个同批任务吗？${TAIL}`))) return false;
      await queue.cancelBatch(batchId);
      return true;
    },

    async retryBatchWithConfirm(batchId: string): Promise<boolean> {
      const again = queue
        .getTasks()
        .some((t) => t.batchId === batchId && (t.status === "failed" || t.status === "canceled"));
      if (!again) return false;
      await queue.retryBatch(batchId);
      return true;
    },
  };
}

export type TaskConfirmations = ReturnType<typeof createTaskConfirmations>;
