// Hooks every tool page uses: files dropped for it elsewhere, and Escape to go back.
import { useEffect, useLayoutEffect, useRef } from "react";

import { fileSize } from "../tasks";
import { type PendingDrop, restorePendingDrop, takePendingDrop } from "../workspace/handoffs";
import { useFileHandoffOnMount } from "./uploader/handoff";
import type { FileItem } from "./uploader/items";

/** On mount, takes the files dropped for `toolId` (and only for it) and passes them as items. */
export function useDropHandoff(toolId: string, onFiles: (files: FileItem[]) => void): void {
  useFileHandoffOnMount<PendingDrop>(
    toolId,
    {
      take: () => takePendingDrop(toolId),
      giveBack: restorePendingDrop,
      paths: (drop) => drop.paths,
    },
    fileSize,
    (files) => onFiles(files),
  );
}

/** While `enabled`, Escape anywhere calls the latest `onBack`, unless something handled it. */
export function useWorkspaceEscapeBack(onBack: () => void, enabled: boolean): void {
  const latest = useRef({ onBack, enabled });
  // Kept in step as the page commits: a key pressed before the listener below is removed (say,
  // just after files were listed) must already find it switched off.
  useLayoutEffect(() => {
    latest.current = { onBack, enabled };
  });
  useEffect(() => {
    if (!enabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      if (latest.current.enabled) latest.current.onBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled]);
}
