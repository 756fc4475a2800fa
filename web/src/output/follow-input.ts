// The output folder of pages that write beside their inputs: it follows the first file dropped
// into an empty list until the user (or a preset) names a folder, which then stays.
import { useCallback, useMemo, useState } from "react";

import { parentDir } from "./paths";

export type OutputDirHintKind = "empty" | "follow" | "locked";

export const OUTPUT_DIR_HINTS: Record<OutputDirHintKind, string> = {
  empty: "拖图进来会跟源目录",
  follow: "跟源图同目录",
  locked: "已按你选的",
};

export function outputDirHintKind(locked: boolean, fileCount: number): OutputDirHintKind {
  if (locked) return "locked";
  return fileCount > 0 ? "follow" : "empty";
}

/**
 * The folder that files added to a list of `fileCountBefore` files make the output follow: the
 * first added file's folder on a first drop while unlocked, else undefined (the folder stays).
 */
export function followedFolder(
  locked: boolean,
  fileCountBefore: number,
  addedPaths: readonly string[],
): string | undefined {
  if (locked || fileCountBefore > 0 || addedPaths.length === 0) return undefined;
  return parentDir(addedPaths[0]) || undefined;
}

export interface OutputDirFollow {
  locked: boolean;
  /** The user, a preset or a restored task named the folder. */
  lock: () => void;
  /** Clearing the list or starting over. */
  unlock: () => void;
  followFolder: (fileCountBefore: number, addedPaths: readonly string[]) => string | undefined;
  /** While the list is empty and nothing was chosen, the default folder applies. */
  appliesDefault: (fileCount: number) => boolean;
  hintKind: (fileCount: number) => OutputDirHintKind;
  hintLabel: (fileCount: number) => string;
  /** Locks when a parameter patch names `outputDir`. */
  lockOnPatch: (patch: Record<string, unknown>) => void;
}

export function useOutputDirFollowInput(): OutputDirFollow {
  const [locked, setLocked] = useState(false);
  const lock = useCallback(() => setLocked(true), []);
  const unlock = useCallback(() => setLocked(false), []);
  const lockOnPatch = useCallback((patch: Record<string, unknown>) => {
    if (typeof patch.outputDir === "string" && patch.outputDir) setLocked(true);
  }, []);
  return useMemo(
    () => ({
      locked,
      lock,
      unlock,
      lockOnPatch,
      followFolder: (before, added) => followedFolder(locked, before, added),
      appliesDefault: (count) => !locked && count === 0,
      hintKind: (count) => outputDirHintKind(locked, count),
      hintLabel: (count) => OUTPUT_DIR_HINTS[outputDirHintKind(locked, count)],
    }),
    [locked, lock, unlock, lockOnPatch],
  );
}
