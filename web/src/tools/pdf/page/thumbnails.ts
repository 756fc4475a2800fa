// Thumbnails of the page cards, asked for by the cards in view and kept while the page lives.
import { useCallback, useRef, useState } from "react";

import { getThumbnails, type ThumbnailEntry } from "../render";

export const THUMB_WIDTH = 120;

export interface ThumbnailStore {
  /** Changes when every thumbnail is to be asked for anew. */
  version: number;
  get(path: string, pageNumber: number): ThumbnailEntry | undefined;
  /** Loads the pages not yet known or loading; `pages` are (path, page from 1) pairs. */
  request(pages: readonly { path: string; pageNumber: number }[]): void;
  /** Pages currently known to look blank, by path and page. */
  isBlank(path: string, pageNumber: number): boolean;
  loading: boolean;
}

const keyOf = (path: string, page: number) => `${path}\u0000${page}`;

/** `version` changes when the files may have been rewritten: everything is asked for anew. */
export function useThumbnails(version: number): ThumbnailStore {
  const entries = useRef(new Map<string, ThumbnailEntry>());
  const pending = useRef(new Set<string>());
  const [, setTick] = useState(0);
  const [loading, setLoading] = useState(false);
  const queue = useRef<{ path: string; pages: number[] }[]>([]);
  const running = useRef(false);
  const generation = useRef(0);

  // Reset while rendering, so the cards' requests in this same commit already ask anew.
  const seenVersion = useRef(version);
  if (seenVersion.current !== version) {
    seenVersion.current = version;
    generation.current++;
    entries.current = new Map();
    pending.current = new Set();
    queue.current = [];
  }

  const pump = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setLoading(true);
    try {
      while (queue.current.length > 0) {
        const job = queue.current.shift()!;
        const gen = generation.current;
        await getThumbnails(job.path, job.pages, {
          maxWidth: THUMB_WIDTH,
          isCanceled: () => gen !== generation.current,
          onProgress: (got) => {
            if (gen !== generation.current) return;
            for (const [p, e] of got) {
              entries.current.set(keyOf(job.path, p), e);
              pending.current.delete(keyOf(job.path, p));
            }
            setTick((t) => t + 1);
          },
        });
      }
    } finally {
      running.current = false;
      setLoading(false);
    }
  }, []);

  const request = useCallback(
    (pages: readonly { path: string; pageNumber: number }[]) => {
      const byPath = new Map<string, number[]>();
      for (const { path, pageNumber } of pages) {
        const k = keyOf(path, pageNumber);
        if (entries.current.has(k) || pending.current.has(k)) continue;
        pending.current.add(k);
        byPath.set(path, [...(byPath.get(path) ?? []), pageNumber]);
      }
      if (byPath.size === 0) return;
      for (const [path, list] of byPath) queue.current.push({ path, pages: list });
      void pump();
    },
    [pump],
  );

  return {
    version,
    get: (path, page) => entries.current.get(keyOf(path, page)),
    isBlank: (path, page) => entries.current.get(keyOf(path, page))?.isLikelyBlank === true,
    request,
    loading,
  };
}
