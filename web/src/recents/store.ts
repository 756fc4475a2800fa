// The main window's recents: tools by use and pin, files that went into and came out of finished
// tasks. Every change shows at once and is then stored; pin and use changes reload the ranking.
import type { Database } from "../db/database";
import {
  clearRecents,
  deleteAllRecentFiles,
  deleteRecentFile,
  deleteToolUsage,
  listRecentFiles,
  listToolUsage,
  type RecentFileRecord,
  recordRecentFile,
  recordToolUse,
  setToolPinned,
  type ToolUsageRecord,
} from "../db/recents-table";
import type { TaskRecord } from "../db/tasks";
import { baseName, extension } from "../output/paths";
import { taskToolId } from "../tasks/kinds";

export interface RecentsStoreDeps {
  database: () => Promise<Database>;
  onTaskDone: (listener: (task: TaskRecord) => void) => () => void;
  /** The file's size in bytes; a rejection leaves the size unknown. */
  fileSize: (path: string) => Promise<number>;
  now?: () => number;
}

// Pinned first, the latest pin first among them, then the latest use.
function ranked(tools: ToolUsageRecord[]): ToolUsageRecord[] {
  return [...tools].sort(
    (a, b) =>
      Number(b.pinned) - Number(a.pinned) ||
      (b.pinnedAt ?? 0) - (a.pinnedAt ?? 0) ||
      b.lastUsedAt - a.lastUsedAt,
  );
}

export function createRecentsStore(deps: RecentsStoreDeps) {
  const now = deps.now ?? Date.now;
  let tools: ToolUsageRecord[] = [];
  let files: RecentFileRecord[] = [];
  let ready = false;
  let initializing: Promise<void> | null = null;
  let stopListening: (() => void) | null = null;
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const l of [...listeners]) {
      try {
        l();
      } catch (e) {
        console.error("[recents] listener failed", e);
      }
    }
  };

  const setTools = (next: ToolUsageRecord[]) => {
    tools = next;
    notify();
  };

  const reloadTools = async (db: Database) => setTools(await listToolUsage(db));

  const store = {
    init(): Promise<void> {
      if (!initializing) {
        const loading = (async () => {
          const db = await deps.database();
          const [t, f] = await Promise.all([listToolUsage(db), listRecentFiles(db)]);
          tools = t;
          files = f;
          ready = true;
          stopListening ??= deps.onTaskDone((task) => {
            store.recordTaskFiles(task).catch((e) => console.error("[recents] 记录文件失败", e));
          });
          notify();
        })();
        initializing = loading;
        loading.catch(() => {
          if (initializing === loading) initializing = null;
        });
      }
      return initializing;
    },

    dispose(): void {
      stopListening?.();
      stopListening = null;
    },

    isReady: () => ready,
    getTools: () => tools,
    getFiles: () => files,

    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    async recordToolUsage(toolId: string): Promise<void> {
      const at = now();
      const old = tools.find((t) => t.toolId === toolId);
      const used: ToolUsageRecord = old
        ? { ...old, usageCount: old.usageCount + 1, lastUsedAt: at }
        : { toolId, usageCount: 1, lastUsedAt: at, pinned: false };
      setTools(ranked([used, ...tools.filter((t) => t.toolId !== toolId)]));
      const db = await deps.database();
      await recordToolUse(db, toolId, at);
      await reloadTools(db);
    },

    async togglePin(toolId: string): Promise<void> {
      const at = now();
      const old = tools.find((t) => t.toolId === toolId);
      const pinned = !old?.pinned;
      const next: ToolUsageRecord = {
        ...(old ?? { toolId, usageCount: 0, lastUsedAt: at }),
        pinned,
      };
      if (pinned) next.pinnedAt = at;
      else delete next.pinnedAt;
      setTools(ranked([next, ...tools.filter((t) => t.toolId !== toolId)]));
      const db = await deps.database();
      await setToolPinned(db, toolId, pinned, at);
      await reloadTools(db);
    },

    async removeTool(toolId: string): Promise<void> {
      setTools(tools.filter((t) => t.toolId !== toolId));
      await deleteToolUsage(await deps.database(), toolId);
    },

    async removeFile(id: string): Promise<void> {
      files = files.filter((f) => f.id !== id);
      notify();
      await deleteRecentFile(await deps.database(), id);
    },

    async clearFiles(): Promise<void> {
      files = [];
      notify();
      await deleteAllRecentFiles(await deps.database());
    },

    /** Forgets everything but the pinned tools. */
    async clearAll(): Promise<void> {
      tools = [];
      files = [];
      notify();
      const db = await deps.database();
      await clearRecents(db);
      await reloadTools(db);
    },

    /** Records the inputs and the output of a finished task, then reloads the newest files. */
    async recordTaskFiles(task: TaskRecord): Promise<void> {
      const at = now();
      const toolId = taskToolId(task);
      const entries = [
        ...task.inputs.map((path) => ({ path, role: "input" as const })),
        ...(task.output ? [{ path: task.output, role: "output" as const }] : []),
      ];
      const db = await deps.database();
      // A few at a time: a task may have hundreds of inputs, each one a size query and a write.
      let next = 0;
      const worker = async () => {
        while (next < entries.length) {
          const { path, role } = entries[next++];
          const size = await deps.fileSize(path).then(
            (s) => (Number.isFinite(s) ? s : undefined),
            () => undefined,
          );
          await recordRecentFile(db, {
            path,
            name: baseName(path),
            ext: extension(path),
            size,
            role,
            toolId,
            taskId: task.id,
            lastAt: at,
          });
        }
      };
      await Promise.all(Array.from({ length: Math.min(8, entries.length) }, worker));
      files = await listRecentFiles(db);
      notify();
    },
  };
  return store;
}

export type RecentsStore = ReturnType<typeof createRecentsStore>;
