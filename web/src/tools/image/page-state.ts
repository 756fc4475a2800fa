// What both image pages hold alike: the file list, the output folder that follows the first
// drop, the redo and drop hand-overs, the queued task and the large-file notice.
import { useCallback, useEffect, useRef, useState } from "react";

import { useDropHandoff, useWorkspaceEscapeBack } from "../../kit/hooks";
import type { FileItem } from "../../kit/uploader";
import {
  applyWorkflowPreset,
  checkOutputConflictsBeforeQueue,
  type OutputDirFollow,
  resolveDefaultOutputDir,
  useOutputDirFollowInput,
} from "../../output";
import { dialog } from "../../shell-api";
import { isActiveStatus, taskQueue, useTaskRedoOnMount } from "../../tasks";
import { useTaskRecord } from "./use-task";

const BIG_FILE = 10 * 1024 * 1024;
const BIG_NOTICE_MS = 4000;
export const BIG_FILE_NOTICE = "大图已加入，正在加载预览…";

/**
 * The output folder a page opens with: the pending workflow's folder, which then stays, or else
 * the default folder (`takeDefault` decides whether it still applies). Answers the default folder,
 * which clearing the page goes back to.
 */
export function useOpeningOutputDir(
  follow: OutputDirFollow,
  takePreset: (dir: string) => void,
  takeDefault: (dir: string) => void,
) {
  const defaultDir = useRef("");
  useEffect(() => {
    let live = true;
    void resolveDefaultOutputDir().then((dir) => {
      if (!live) return;
      defaultDir.current = dir;
      const preset = applyWorkflowPreset(dir);
      if (preset?.outputDir) {
        follow.lock();
        takePreset(preset.outputDir);
      } else takeDefault(dir);
    });
    return () => {
      live = false;
    };
    // Once, when the page opens.
  }, []);
  return defaultDir;
}

export interface ImagePageParams {
  outputDir: string;
}

export function useImagePage<P extends ImagePageParams>(options: {
  toolId: string;
  kind: string;
  label: string;
  initial: P;
  restore: (params: Record<string, unknown>) => Partial<P>;
  onBack: () => void;
}) {
  const { toolId, kind, label, initial, restore, onBack } = options;
  const [files, setFiles] = useState<FileItem[]>([]);
  const [params, setParams] = useState<P>(initial);
  const [taskId, setTaskId] = useState<string | null>(null);
  const [bigNotice, setBigNotice] = useState(false);
  const follow = useOutputDirFollowInput();
  const filesRef = useRef(files);
  filesRef.current = files;
  const task = useTaskRecord(taskId);

  const patch = useCallback((p: Partial<P>) => setParams((prev) => ({ ...prev, ...p })), []);

  const defaultDir = useOpeningOutputDir(
    follow,
    (outputDir) => patch({ outputDir } as Partial<P>),
    (dir) => {
      if (filesRef.current.length === 0)
        setParams((prev) => (prev.outputDir ? prev : { ...prev, outputDir: dir }));
    },
  );

  useEffect(() => {
    if (!bigNotice) return;
    const t = setTimeout(() => setBigNotice(false), BIG_NOTICE_MS);
    return () => clearTimeout(t);
  }, [bigNotice]);

  const add = useCallback(
    (items: FileItem[]) => {
      const existing = new Set(filesRef.current.map((f) => f.path));
      const fresh = items.filter((i) => !existing.has(i.path));
      if (fresh.length === 0) return;
      const folder = follow.followFolder(
        filesRef.current.length,
        fresh.map((f) => f.path),
      );
      if (folder) patch({ outputDir: folder } as Partial<P>);
      if (fresh.some((f) => f.size >= BIG_FILE)) setBigNotice(true);
      filesRef.current = [...filesRef.current, ...fresh];
      setFiles(filesRef.current);
    },
    [follow, patch],
  );

  useDropHandoff(toolId, add);
  useTaskRedoOnMount(toolId, (items, taskParams) => {
    const restored = restore(taskParams);
    follow.lockOnPatch(restored);
    patch(restored);
    add(items);
  });
  useWorkspaceEscapeBack(onBack, files.length === 0);

  const remove = (id: string) => setFiles((prev) => prev.filter((f) => f.id !== id));
  const reorder = (ids: string[]) =>
    setFiles((prev) => ids.flatMap((id) => prev.filter((f) => f.id === id)));

  /** Clearing, or starting over after a finished task: the folder follows again. */
  const clear = () => {
    setFiles([]);
    setTaskId(null);
    follow.unlock();
    if (defaultDir.current) patch({ outputDir: defaultDir.current } as Partial<P>);
  };

  const pickFolder = async () => {
    const picked = await dialog.open({
      directory: true,
      defaultPath: params.outputDir || undefined,
    });
    if (typeof picked !== "string" || !picked) return;
    follow.lock();
    patch({ outputDir: picked } as Partial<P>);
  };

  const busy = !!task && isActiveStatus(task.status);
  // A second press while the first is still checking names, or before the page has drawn the
  // queued task, queues nothing.
  const starting = useRef(false);
  const queued = useRef<string | null>(null);
  const queuedActive = () => {
    const t = queued.current ? taskQueue.getTask(queued.current) : undefined;
    return !!t && isActiveStatus(t.status);
  };

  const run = async () => {
    if (files.length === 0 || !params.outputDir || starting.current || queuedActive()) return;
    starting.current = true;
    try {
      await queueRun();
    } finally {
      starting.current = false;
    }
  };

  const queueRun = async () => {
    const request = {
      kind,
      inputs: files.map((f) => f.path),
      params: { ...params } as Record<string, unknown>,
    };
    const checked = await checkOutputConflictsBeforeQueue([request]);
    if (!checked) return;
    const id = await taskQueue.enqueue({
      kind,
      title: `${label} · ${files.length} 张`,
      inputs: checked[0].inputs,
      params: checked[0].params,
    });
    queued.current = id;
    setTaskId(id);
  };

  return {
    files,
    params,
    patch,
    follow,
    add,
    remove,
    reorder,
    clear,
    pickFolder,
    run,
    task,
    busy,
    bigNotice,
  };
}
