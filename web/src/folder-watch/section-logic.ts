// The settings section's edits of the watcher list, kept pure so they can be tested as tables.
import { BUILTIN_PRESETS, readUserPresets } from "../tools/cleanup/presets";
import {
  DEFAULT_OUTPUT_SUBDIR,
  defaultWatcher,
  type FolderWatchAction,
  type FolderWatcher,
  MAX_WATCHERS,
  newWatcherId,
} from "./watchers";

export const CLEANUP_OUTPUT_SUBDIR = "清角标";

/** The folder's last part, at most 10 characters; an empty folder reads "空 {position}". */
export function watcherTabLabel(watcher: FolderWatcher, index: number): string {
  const parts = watcher.path
    .trim()
    .split(/[\\/]+/)
    .filter(Boolean);
  const last = parts.at(-1) ?? "";
  if (!last) return `空 ${index + 1}`;
  return [...last].length > 10 ? `${[...last].slice(0, 9).join("")}…` : last;
}

export function addWatcher(list: readonly FolderWatcher[], now = Date.now()): FolderWatcher[] {
  if (list.length >= MAX_WATCHERS) return [...list];
  return [...list, defaultWatcher(newWatcherId(now))];
}

/** Removes the watcher; the last one only loses its folder and binding. */
export function removeWatcher(list: readonly FolderWatcher[], id: string): FolderWatcher[] {
  if (list.length <= 1)
    return list.map((w) => (w.id === id ? { ...w, path: "", boundFromRoute: "" } : w));
  return list.filter((w) => w.id !== id);
}

/** The watcher after choosing `action`, with the subfolder and preset that go with it. */
export function withAction(
  watcher: FolderWatcher,
  action: FolderWatchAction,
  userPresets: unknown,
): FolderWatcher {
  const next = { ...watcher, action, boundFromRoute: "" };
  const sub = watcher.outputSubdir.trim();
  if (action === "image.cleanup.preset") {
    if (!sub || sub === DEFAULT_OUTPUT_SUBDIR) next.outputSubdir = CLEANUP_OUTPUT_SUBDIR;
    if (!next.presetId)
      next.presetId = readUserPresets(userPresets)[0]?.id ?? BUILTIN_PRESETS[0]?.id ?? "";
  } else if (sub === CLEANUP_OUTPUT_SUBDIR) {
    next.outputSubdir = DEFAULT_OUTPUT_SUBDIR;
  }
  return next;
}

/** Switching on: every watcher without a subfolder gets the default one. */
export function withDefaultSubdirs(list: readonly FolderWatcher[]): FolderWatcher[] {
  return list.map((w) =>
    w.outputSubdir.trim() ? w : { ...w, outputSubdir: DEFAULT_OUTPUT_SUBDIR },
  );
}
