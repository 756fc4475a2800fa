// The main window's recents store.
import { getDatabase } from "../db/connection";
import { fileSize, taskQueue } from "../tasks";
import { createRecentsStore } from "./store";

export type { RecentFileRecord, ToolUsageRecord } from "../db/recents-table";
export type { RecentsStore } from "./store";

export const recentsStore = createRecentsStore({
  database: getDatabase,
  onTaskDone: (listener) => taskQueue.onTaskDone(listener),
  fileSize,
});
