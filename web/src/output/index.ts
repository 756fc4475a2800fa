// Output names bound to this window's settings and the shell.
import { useEffect, useRef } from "react";
import { settingsStore } from "../settings";
import { dialog, invoke } from "../shell-api";
import { taskQueue } from "../tasks";
import {
  activeOutputs,
  checkOutputConflicts,
  CONFLICT_OTHER_BUTTON,
  CONFLICT_SUFFIX_BUTTON,
  OVERWRITE_BUTTON,
  OVERWRITE_CANCEL,
  type ConflictDialogs,
} from "./conflicts";
import { resolveDefaultOutputDir as resolveWith, type DefaultDirDeps } from "./default-dir";
import type { OutputNameSettings, TaskSpec } from "./predict";
import { useSyncDatedOutputNameWith, type UserEditedFlag } from "./dated-name";
import { applyPendingPreset, saveDialogPathWith, type PresetOutput } from "./workflow-preset";

export * from "./conflicts";
export * from "./paths";
export * from "./predict";
export { expandTemplate } from "./template";
export { folderWatchOutputDir } from "./default-dir";
export {
  DEFAULT_IMAGES_TO_PDF_NAME,
  datedOutputName,
  type DatedNameTab,
  type UserEditedFlag,
} from "./dated-name";
export {
  pendingWorkflowPreset,
  setPendingWorkflowPresetSource,
  type PresetOutput,
  type WorkflowOutputPreset,
} from "./workflow-preset";

/** A path exists when the shell can read its metadata. */
export function fileExists(path: string): Promise<boolean> {
  return invoke("file_stat", { path }).then(
    () => true,
    () => false,
  );
}

export const defaultDirDeps: DefaultDirDeps = {
  configuredDir: () => settingsStore.get().output.defaultDir,
  nativeDefaultDir: () => invoke<string>("pdf_default_dir"),
};

export function outputNameSettings(): OutputNameSettings {
  return settingsStore.get().output;
}

export function resolveDefaultOutputDir(): Promise<string> {
  return resolveWith(defaultDirDeps);
}

/** Resolves the default folder once when the page mounts; a page gone by then gets nothing. */
export function useInitDefaultOutputDir(onDir: (dir: string) => void): void {
  const callback = useRef(onDir);
  callback.current = onDir;
  useEffect(() => {
    let mounted = true;
    void resolveDefaultOutputDir().then((dir) => {
      if (mounted && dir) callback.current(dir);
    });
    return () => {
      mounted = false;
    };
  }, []);
}

/** The path a save dialog offers first for `name` (the bare name when no folder resolves). */
export async function saveDialogPath(name: string): Promise<string> {
  return saveDialogPathWith(resolveDefaultOutputDir, name);
}

/** The pending workflow's folder and name under `folder`; undefined while none is pending. */
export function applyWorkflowPreset(folder: string): PresetOutput | undefined {
  return applyPendingPreset(folder, settingsStore.get().output.dateFormat);
}

/** Keeps the tab's dated default name current (see `useSyncDatedOutputNameWith`). */
export function useSyncDatedOutputName(
  tab: string | undefined,
  setName: (name: string) => void,
): UserEditedFlag {
  return useSyncDatedOutputNameWith(settingsStore, tab, setName);
}

/** The conflict check's two questions as warning boxes of the shell. */
export const shellConflictDialogs: ConflictDialogs = {
  askConflict: (title, message) =>
    dialog
      .ask(message, {
        title,
        kind: "warning",
        okLabel: CONFLICT_SUFFIX_BUTTON,
        cancelLabel: CONFLICT_OTHER_BUTTON,
      })
      .then((suffix) => (suffix ? "suffix" : "other")),
  confirmOverwrite: (title, message) =>
    dialog.confirm(message, {
      title,
      kind: "warning",
      okLabel: OVERWRITE_BUTTON,
      cancelLabel: OVERWRITE_CANCEL,
    }),
};

/**
 * What a page calls before it queues `tasks`: the tasks to queue with their chosen output paths,
 * or null when the user cancelled. Outputs of queued and running tasks count as taken.
 */
export function checkOutputConflictsBeforeQueue<T extends TaskSpec>(
  tasks: T[],
): Promise<T[] | null> {
  const settings = outputNameSettings();
  return checkOutputConflicts(tasks, shellConflictDialogs, {
    settings,
    exists: fileExists,
    reserved: activeOutputs(taskQueue.getActive(), settings),
  });
}
export {
  followedFolder,
  OUTPUT_DIR_HINTS,
  outputDirHintKind,
  useOutputDirFollowInput,
  type OutputDirFollow,
  type OutputDirHintKind,
} from "./follow-input";
