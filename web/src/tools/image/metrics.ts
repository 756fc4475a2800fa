// Header metrics of the listed images, for the size estimates: all at once for a short list,
// only the row under the pointer for a long one.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { FileItem } from "../../kit/uploader";
import { invoke } from "../../shell-api";
import type { ImageMetrics } from "./estimate";

export const BULK_LIMIT = 8;

export interface FileMetricsState {
  byPath: ReadonlyMap<string, ImageMetrics>;
  /** In file order; undefined where none are known. */
  list: (ImageMetrics | undefined)[];
  bulkLoading: boolean;
  loadingPaths: ReadonlySet<string>;
  /** 1 to 8 files: every file's metrics are fetched. */
  bulk: boolean;
  ensureMetrics: (path: string) => void;
  /** Every file's fetch has ended (with or without metrics). */
  ready: boolean;
}

export function useImageCompressFileMetrics(files: readonly FileItem[]): FileMetricsState {
  const [byPath, setByPath] = useState<ReadonlyMap<string, ImageMetrics>>(new Map());
  // Paths whose fetch ended, with or without metrics: a failure is not retried.
  const [settled, setSettled] = useState<ReadonlySet<string>>(new Set());
  const [loadingPaths, setLoading] = useState<ReadonlySet<string>>(new Set());
  const asked = useRef(new Set<string>());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const ensureMetrics = useCallback((path: string) => {
    if (asked.current.has(path)) return;
    asked.current.add(path);
    setLoading((s) => new Set(s).add(path));
    invoke<ImageMetrics>("image_file_metrics", { path })
      .then(
        (m) => live.current && setByPath((prev) => new Map(prev).set(path, m)),
        () => {},
      )
      .finally(() => {
        if (!live.current) return;
        setSettled((s) => new Set(s).add(path));
        setLoading((s) => {
          const next = new Set(s);
          next.delete(path);
          return next;
        });
      });
  }, []);

  const bulk = files.length >= 1 && files.length <= BULK_LIMIT;
  const paths = files.map((f) => f.path);
  const key = paths.join("\0");
  useEffect(() => {
    if (bulk) for (const p of paths) ensureMetrics(p);
    // The key stands for the paths.
  }, [bulk, key, ensureMetrics]);

  return useMemo(() => {
    const list = paths.map((p) => byPath.get(p));
    const ready = bulk && paths.every((p) => settled.has(p));
    const bulkLoading = bulk && !ready;
    return { byPath, list, bulkLoading, loadingPaths, bulk, ensureMetrics, ready };
  }, [key, byPath, settled, loadingPaths, bulk, ensureMetrics]);
}
