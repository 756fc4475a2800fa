// The automatic folders bound to this window: its settings, queue, shell and mascot.
import { defaultSeams, pageSeams, type BootSeams } from "../app/seams";
import type { TaskRecord } from "../db/tasks";
import {
  activeOutputs,
  defaultDirDeps,
  fileExists,
  fileName,
  folderWatchOutputDir,
  outputNameSettings,
  resolveOutputsAutomatically,
} from "../output";
import { settingsStore } from "../settings";
import { invoke, listen } from "../shell-api";
import { taskQueue } from "../tasks";
import { requestOpenSettings, requestOpenTool } from "../workspace/navigation";
import {
  folderWatchActivity,
  isFolderWatchTask,
  noteFolderWatchDone,
  noteFolderWatchFailed,
} from "./activity";
import { FolderWatchEngine, type FolderWatchEngineDeps } from "./engine";
import { folderWatchNextStep } from "./rules";

const refreshTray = () => defaultSeams.refreshTrayMenu();

export function engineDeps(): FolderWatchEngineDeps {
  return {
    clock: {
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (t) => clearTimeout(t),
    },
    invoke: (command, args) => invoke(command, args),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    settings: () => settingsStore.get(),
    outputDir: (w) => folderWatchOutputDir(defaultDirDeps, w.outputSubdir),
    resolveOutputs: (tasks) => {
      const settings = outputNameSettings();
      return resolveOutputsAutomatically(tasks, {
        settings,
        exists: fileExists,
        reserved: activeOutputs(taskQueue.getActive(), settings),
      });
    },
    queue: {
      enqueue: (task) => taskQueue.enqueue(task),
      onTaskFailed: (listener) => taskQueue.onTaskFailed(listener),
    },
    activity: folderWatchActivity,
    say: (message) => pageSeams.showMascotMessage(message),
    refreshTray,
    openSettings: (focus) => requestOpenSettings({ focus }),
    openCleanupTool: () => requestOpenTool("image-cleanup"),
  };
}

/** Runs the engine from now on, following every settings change; answers the stop. */
export function startAutomaticFolders(deps: FolderWatchEngineDeps = engineDeps()): () => void {
  const engine = new FolderWatchEngine(deps);
  void engine.synchronise();
  const unsubscribe = settingsStore.subscribe(() => void engine.synchronise());
  return () => {
    unsubscribe();
    void engine.stop();
  };
}

const subject = (task: TaskRecord) => (task.inputs[0] ? fileName(task.inputs[0]) : "文件");

export function automaticFolderTaskDone(task: TaskRecord): void {
  if (!isFolderWatchTask(task.params)) return;
  noteFolderWatchDone(subject(task));
  refreshTray();
}

export function automaticFolderTaskFailed(task: TaskRecord): void {
  if (!isFolderWatchTask(task.params)) return;
  const name = subject(task);
  noteFolderWatchFailed(name, `这张没成 · ${name} · ${folderWatchNextStep(task.error ?? "")}`);
  refreshTray();
}

export function installFolderWatchSeams(seams: BootSeams = defaultSeams): void {
  seams.startAutomaticFolders = () => startAutomaticFolders();
  seams.automaticFolderTaskDone = automaticFolderTaskDone;
  seams.automaticFolderTaskFailed = automaticFolderTaskFailed;
}
