// Binding a workflow to an automatic folder: the first watcher takes over the workflow's one
// automatic step.
import type { MascotMessage } from "../app/seams";
import type { AppSettings } from "../settings";
import {
  type CompressLevel,
  DEFAULT_OUTPUT_SUBDIR,
  defaultWatcher,
  type FolderWatchAction,
  type FolderWatcher,
  folderWatchActionLabel,
  newWatcherId,
} from "../folder-watch/watchers";
import { BUILTIN_PRESETS, readUserPresets } from "../tools/cleanup/presets";
import type { WorkflowDefinition } from "./definitions";

export type BindDecision = { ok: true; action: FolderWatchAction } | { ok: false; reason: string };

export const MORE_STEPS_REASON = "这条后面还有步骤，还不能整条自动";
export const MANUAL_REASON = "这条还得你自己点一下，还不能自动";
export const NO_FOLDER_REASON = "先选一个要看着的文件夹";

/** Which automatic action a workflow becomes, or why it cannot be one. */
export function bindDecision(def: WorkflowDefinition): BindDecision {
  if (def.imageCompress?.handoffMode === "guided") return { ok: false, reason: MORE_STEPS_REASON };
  switch (def.toolId) {
    case "image-compress":
      return { ok: true, action: "image.compress" };
    case "pdf-compress":
      return { ok: true, action: "pdf.compress" };
    case "pdf-merge":
      return { ok: true, action: "pdf.merge" };
    case "image-ocr":
      return { ok: true, action: "image.ocr" };
    case "image-cleanup":
      if (def.imageCleanup?.defaultMode === "aiErase")
        return { ok: true, action: "image.cleanup.preset" };
  }
  return { ok: false, reason: MANUAL_REASON };
}

export const canBind = (def: WorkflowDefinition): boolean => bindDecision(def).ok;

/** The user's first saved mark preset, else the first built-in one. */
export const firstMarkPresetId = (userPresets: unknown): string =>
  readUserPresets(userPresets)[0]?.id ?? BUILTIN_PRESETS[0].id;

const level = (v: string | undefined): CompressLevel => (v === "strong" ? "strong" : "standard");

export interface BindDeps {
  settings: { get(): AppSettings; setPath(path: string, value: unknown): Promise<void> };
  /** One folder, or null when the user cancelled. */
  pickFolder(): Promise<string | null>;
  say(message: MascotMessage): void;
}

/** Binds `def` to the first automatic folder and tells the outcome through the mascot. */
export async function bindWorkflowToFolder(
  def: WorkflowDefinition,
  deps: BindDeps,
): Promise<boolean> {
  const sad = (message: string) => {
    deps.say({ mood: "sad", message });
    return false;
  };
  const decision = bindDecision(def);
  if (!decision.ok) return sad(decision.reason);

  const { folderWatch, imageCleanup } = deps.settings.get();
  const existing = folderWatch.watchers[0];
  const base = existing ?? defaultWatcher(newWatcherId());
  const path = base.path || (await deps.pickFolder());
  if (!path) return sad(NO_FOLDER_REASON);

  const watcher: FolderWatcher = {
    ...base,
    path,
    action: decision.action,
    outputSubdir: def.preset.outputSubdir.trim() || DEFAULT_OUTPUT_SUBDIR,
    boundFromRoute: def.title,
    imageCompressLevel: level(def.imageCompress?.defaultLevel),
    pdfCompressLevel: level(def.pdfCompress?.defaultLevel),
  };
  if (decision.action === "image.cleanup.preset" && !watcher.presetId)
    watcher.presetId = firstMarkPresetId(imageCleanup.userPresets);

  const watchers = [watcher, ...folderWatch.watchers.slice(existing ? 1 : 0)];
  try {
    await deps.settings.setPath("folderWatch.watchers", watchers);
    if (!folderWatch.enabled) await deps.settings.setPath("folderWatch.enabled", true);
  } catch (e) {
    return sad(e instanceof Error && e.message ? e.message : String(e));
  }
  deps.say({
    mood: "happy",
    message: `「${def.title}」绑上了 · 只会自动：${folderWatchActionLabel(decision.action)} · 结果放「${watcher.outputSubdir}」· 丢一张进去试一下`,
  });
  return true;
}
