// The main window's recents store.
import { getDatabase } from "../db/connection";
import { invoke } from "../shell-api";
import { taskQueue } from "../tasks";
import { createRecentsStore } from "./store";

export type { RecentFileRecord, ToolUsageRecord } from "../db/recents-table";
export type { RecentsStore } from "./store";

export const recentsStore = createRecentsStore({
  database: getDatabase,
  onTaskDone: (listener) => taskQueue.onTaskDone(listener),
  fileSize: (path) => invoke<{ size: number }>("file_stat", { path }).then((s) => s.size),
});
