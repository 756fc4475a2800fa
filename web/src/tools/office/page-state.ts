// What every office page keeps: the listed files, the output folder and the tasks it queued,
// with the hand-overs (dropped files, a redo) taken on open.
import { useCallback, useState, useSyncExternalStore } from "react";

import { useDropHandoff, useWorkspaceEscapeBack } from "../../kit/hooks";
import type { FileItem } from "../../kit/uploader";
import {
  anyTaskActive,
  batchTaskProgress,
  type EnqueueInput,
  type TaskRecord,
  taskQueue,
  useTaskRedoOnMount,
} from "../../tasks";
import {
  applyWorkflowPreset,
  checkOutputConflictsBeforeQueue,
  useInitDefaultOutputDir,
} from "../../output";
import { dialog, invoke } from "../../shell-api";

const NO_TASKS: TaskRecord[] = [];

/** The queue's records of `ids`, kept current. */
export function useQueuedTasks(ids: readonly string[]): TaskRecord[] {
  const key = ids.join("\0");
  const subscribe = useCallback((l: () => void) => taskQueue.subscribeTasks(ids, l), [key]);
  return useSyncExternalStore(subscribe, () =>
    ids.length === 0 ? NO_TASKS : taskQueue.getTasksByIds(ids),
  );
}

export interface ToolPageState {
  files: FileItem[];
  outputDir: string;
  setOutputDir: (dir: string) => void;
  addFiles: (items: FileItem[]) => void;
  removeFile: (id: string) => void;
  reorderFiles: (ids: string[]) => void;
  tasks: TaskRecord[];
  /** One record for the page's tasks (the batch's progress while several run). */
  task: TaskRecord | undefined;
  active: boolean;
  finished: boolean;
  /** Runs the conflict check and queues what it answers; nothing when the user cancelled. */
  queue: (inputs: EnqueueInput[]) => Promise<void>;
  /** While the check asks, a second press of the run button would queue the batch twice. */
  queuing: boolean;
  /** Clears the page for the next batch. */
  reset: () => void;
  pickOutputDir: () => Promise<void>;
}

export function useToolPageState(toolId: string, onBack: () => void): ToolPageState {
  const [files, setFiles] = useState<FileItem[]>([]);
  const [outputDir, setOutputDir] = useState("");
  const [taskIds, setTaskIds] = useState<string[]>([]);
  const tasks = useQueuedTasks(taskIds);
  const task = batchTaskProgress(tasks);
  const active = anyTaskActive(tasks);

  // Files already listed are left out: one path, one row.
  const addFiles = useCallback(
    (items: FileItem[]) =>
      setFiles((prev) => {
        const seen = new Set(prev.map((f) => f.path));
        const fresh = items.filter((i) => !seen.has(i.path) && (seen.add(i.path), true));
        return fresh.length > 0 ? [...prev, ...fresh] : prev;
      }),
    [],
  );
  useDropHandoff(toolId, addFiles);
  useTaskRedoOnMount(toolId, (items, params) => {
    addFiles(items);
    if (typeof params.outputDir === "string" && params.outputDir) setOutputDir(params.outputDir);
  });
  // A redo's folder, taken first, is kept.
  useInitDefaultOutputDir((dir) =>
    setOutputDir((cur) => cur || applyWorkflowPreset(dir)?.outputDir || dir),
  );
  useWorkspaceEscapeBack(onBack, files.length === 0);

  const [queuing, setQueuing] = useState(false);
  const queue = async (inputs: EnqueueInput[]) => {
    setQueuing(true);
    try {
      const requests = inputs.map((i) => ({ ...i, params: i.params ?? {} }));
      const checked = await checkOutputConflictsBeforeQueue(requests);
      if (!checked) return;
      const { ids } = await taskQueue.enqueueMany(checked);
      setTaskIds(ids);
    } catch (e) {
      console.error("[office] queueing failed", e);
    } finally {
      setQueuing(false);
    }
  };

  return {
    files,
    outputDir,
    setOutputDir,
    addFiles,
    removeFile: (id) => setFiles((prev) => prev.filter((f) => f.id !== id)),
    reorderFiles: (ids) => setFiles((prev) => ids.flatMap((id) => prev.filter((f) => f.id === id))),
    tasks,
    task,
    active,
    finished: tasks.length > 0 && !active,
    queue,
    queuing,
    reset: () => {
      setFiles([]);
      setTaskIds([]);
    },
    pickOutputDir: async () => {
      const picked = await dialog.open({ directory: true, defaultPath: outputDir || undefined });
      if (typeof picked === "string" && picked) setOutputDir(picked);
    },
  };
}

/** Opens a file or folder with its program; a failure (say, a moved file) is told. */
export async function openPath(path: string): Promise<void> {
  try {
    await invoke("open_path", { path });
  } catch (e) {
    await dialog.message(String(e), { title: "打开文件", kind: "warning" }).catch(() => {});
  }
}
