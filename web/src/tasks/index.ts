// The main window's task queue and what the pages use with it.
import { getDatabase } from "../db/connection";
import { dialog, invoke } from "../shell-api";
import { settingsStore } from "../settings";
import { createTaskConfirmations } from "./confirm";
import { TaskQueue } from "./queue";
import { type RedoFileItem, useTaskRedoOnMountWith } from "./redo";

export type { TaskRecord, TaskStatus } from "../db/tasks";
export {
  anyTaskActive,
  batchTaskProgress,
  FINISHING_TEXT,
  QUEUED_TEXT,
  QUEUED_TITLE,
  taskCompletionText,
  taskProgressView,
  type TaskProgressView,
} from "./display";
export { remainingText } from "./estimate";
export * from "./kinds";
export type { EnqueueInput, RunnerContext, RunnerResult, TaskRunner } from "./queue";
export { TaskQueue } from "./queue";
export {
  canRedoTask,
  type PendingRedo,
  type RedoFileItem,
  restoreImageCompressSettings,
  restoreOutputSettings,
  restorePdfSettings,
  restoreRenameSettings,
  restoreTaskWorkspace,
  takePendingRedo,
} from "./redo";
export { registerTaskRunners, TASK_RUNNERS } from "./runners";

/** A file's size in bytes through the shell; rejects with the shell's text. */
export const fileSize = (path: string): Promise<number> =>
  invoke<{ size: number }>("file_stat", { path }).then((s) => s.size);

/** On mount, takes the pending redo meant for `toolId` and hands over its files and params. */
export const useTaskRedoOnMount = (
  toolId: string,
  onRedo: (files: RedoFileItem[], params: Record<string, unknown>) => void,
) => useTaskRedoOnMountWith(toolId, onRedo, fileSize);

export const taskQueue = new TaskQueue({ database: getDatabase });

// Scripted checks (the end-to-end suites) queue tasks the way a page does, without the bundle.
const qb = (globalThis as { __qb?: { tasks?: TaskQueue } }).__qb;
if (qb) qb.tasks = taskQueue;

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
