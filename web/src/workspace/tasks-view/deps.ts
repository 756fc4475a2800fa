// What the task list does with the queue and the shell; tests pass their own queue.
import {
  cancelBatchWithConfirm,
  cancelTaskWithConfirm,
  retryBatchWithConfirm,
  type TaskQueue,
  taskQueue,
} from "../../tasks";
import { invoke } from "../../shell-api";

export interface TaskListDeps {
  queue: TaskQueue;
  cancelTask(id: string): Promise<unknown>;
  cancelBatch(batchId: string): Promise<unknown>;
  retryBatch(batchId: string): Promise<unknown>;
  openPath(path: string): Promise<unknown>;
  revealPath(path: string): Promise<unknown>;
}

export const defaultTaskListDeps = (): TaskListDeps => ({
  queue: taskQueue,
  cancelTask: cancelTaskWithConfirm,
  cancelBatch: cancelBatchWithConfirm,
  retryBatch: retryBatchWithConfirm,
  openPath: (path) => invoke("open_path", { path }),
  revealPath: (path) => invoke("reveal_path", { path }),
});

/** Runs an action of a button; its failure is logged, the view stays as the queue says. */
export function act(work: () => Promise<unknown>): void {
  work().catch((e: unknown) => console.error("[tasks] 操作失败", e));
}
