// The main window's task queue and what the pages use with it.
import { getDatabase } from "../db/connection";
import { dialog } from "../shell-api";
import { settingsStore } from "../settings";
import { createTaskConfirmations } from "./confirm";
import { TaskQueue } from "./queue";

export type { TaskRecord, TaskStatus } from "../db/tasks";
export { anyTaskActive, batchTaskProgress, taskProgressView } from "./display";
export { remainingText } from "./estimate";
export * from "./kinds";
export type { EnqueueInput, RunnerContext, RunnerResult, TaskRunner } from "./queue";
export { TaskQueue } from "./queue";
export { registerTaskRunners, TASK_RUNNERS } from "./runners";

export const taskQueue = new TaskQueue({ database: getDatabase });

export const {
  cancelTaskWithConfirm,
  cancelTasksWithConfirm,
  cancelBatchWithConfirm,
  retryBatchWithConfirm,
} = createTaskConfirmations({
  queue: taskQueue,
  confirmCancel: () => settingsStore.get().behavior.confirmCancel !== false,
  confirm: (text, options) => dialog.confirm(text, options),
});
