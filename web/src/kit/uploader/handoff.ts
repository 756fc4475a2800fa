// One-shot hand-overs of files to a page: taken when the page mounts, the paths turned into file
// items, then delivered; given back when the page goes away before that.
import { useEffect, useRef } from "react";

import { type FileItem, fileItemsFromPaths } from "./items";

export interface FileHandoff<T> {
  /** The hand-over meant for this page, now consumed; undefined when there is none. */
  take(): T | undefined;
  /** Puts an undelivered hand-over back for the next mount of the page. */
  giveBack(handoff: T): void;
  paths(handoff: T): readonly string[];
}

export function useFileHandoffOnMount<T>(
  key: string,
  handoff: FileHandoff<T>,
  fileSize: (path: string) => Promise<number>,
  deliver: (files: (FileItem & { status: "ready" })[], handoff: T) => void,
): void {
  const latest = useRef(deliver);
  latest.current = deliver;
  useEffect(() => {
    const taken = handoff.take();
    if (taken === undefined) return;
    let delivered = false;
    let gone = false;
    void fileItemsFromPaths(handoff.paths(taken), fileSize).then((files) => {
      if (gone) return;
      delivered = true;
      latest.current(files, taken);
    });
    return () => {
      gone = true;
      if (!delivered) handoff.giveBack(taken);
    };
    // Taken once per mount; a new callback on a later render does not take it again.
  }, [key]);
}
