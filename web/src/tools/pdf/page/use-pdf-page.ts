// The PDF page's state: tab, files and their probes, the merge page list, params, the tracked
// tasks and the submission.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";

import { pageSeams } from "../../../app/seams";
import { useDropHandoff, useWorkspaceEscapeBack } from "../../../kit/hooks";
import { type FileItem, planAdd } from "../../../kit/uploader";
import {
  applyWorkflowPreset,
  checkOutputConflictsBeforeQueue,
  datedOutputName,
  fileName,
  outputNameSettings,
  resolveDefaultOutputDir,
  useSyncDatedOutputName,
} from "../../../output";
import { settingsStore } from "../../../settings";
import { dialog } from "../../../shell-api";
import {
  anyTaskActive,
  batchTaskProgress,
  restorePdfSettings,
  type TaskRecord,
  taskQueue,
  useTaskRedoOnMount,
} from "../../../tasks";
import { probePdfFile } from "../document";
import {
  buildPdfTasks,
  countDefaults,
  DEFAULT_PDF_PARAMS,
  enablement,
  type MergePage,
  mergePagesInFileOrder,
  type PdfFile,
  type PdfParams,
  probesFiles,
  rebuildMergePages,
  watermarkRefusal,
} from "./logic";
import { type PdfTab, planTabSwitch, PROBED_TABS, SWITCH_TITLE, tabInfo } from "./tabs";

const EMPTY: readonly string[] = [];

function useTrackedTasks(ids: readonly string[]): TaskRecord[] {
  const key = ids.join("\u0000");
  const subscribe = useCallback(
    (changed: () => void) => (ids.length ? taskQueue.subscribeTasks(ids, changed) : () => {}),
    // The key stands for the ids.
    [key],
  );
  const snapshot = useRef<{ key: string; list: TaskRecord[] }>({ key: "", list: [] });
  return useSyncExternalStore(subscribe, () => {
    const list = taskQueue.getTasksByIds(ids);
    const prev = snapshot.current;
    if (
      prev.key === key &&
      prev.list.length === list.length &&
      prev.list.every((t, i) => t === list[i])
    )
      return prev.list;
    snapshot.current = { key, list };
    return list;
  });
}

export interface PdfPageOptions {
  initialTab: PdfTab;
  onBack: () => void;
  /** The folder a workflow's hand-over brings; it wins over the preset. */
  handoffDir?: string;
}

export function usePdfPage({ initialTab, onBack, handoffDir }: PdfPageOptions) {
  const initialTool = tabInfo(initialTab).toolId;
  const [tab, setTab] = useState<PdfTab>(initialTab);
  const [files, setFiles] = useState<PdfFile[]>([]);
  const [params, setParams] = useState<PdfParams>(() => {
    const level = pageSeams.workflowPageSetup(initialTool)?.compressLevel;
    return level ? { ...DEFAULT_PDF_PARAMS, compressLevel: level } : DEFAULT_PDF_PARAMS;
  });
  const [mergePages, setMergePages] = useState<MergePage[]>([]);
  const [taskIds, setTaskIds] = useState<readonly string[]>(EMPTY);
  const [probing, setProbing] = useState<ReadonlySet<string>>(new Set());
  const [version, setVersion] = useState(0);
  const filesRef = useRef(files);
  filesRef.current = files;
  const tabRef = useRef(tab);
  tabRef.current = tab;
  const defaultDir = useRef("");
  const presetName = useRef<string | undefined>(undefined);
  const info = tabInfo(tab);

  const patch = useCallback(
    (p: Partial<PdfParams>) => setParams((prev) => ({ ...prev, ...p })),
    [],
  );

  const named = useSyncDatedOutputName(tab, (name) => {
    if (presetName.current === undefined) patch({ outputName: name });
  });

  useEffect(() => {
    let live = true;
    void resolveDefaultOutputDir().then((dir) => {
      if (!live) return;
      defaultDir.current = dir;
      const preset = applyWorkflowPreset(dir);
      if (preset?.outputName) {
        presetName.current = preset.outputName;
        named.markUserEdited();
      }
      setParams((prev) => ({
        ...prev,
        outputDir: handoffDir || preset?.outputDir || prev.outputDir || dir,
        ...(preset?.outputName ? { outputName: preset.outputName } : {}),
      }));
    });
    return () => {
      live = false;
    };
    // Once, when the page opens.
  }, []);

  const tasks = useTrackedTasks(taskIds);
  const batch = batchTaskProgress(tasks);
  const busy = anyTaskActive(tasks);
  const finished = tasks.length > 0 && !busy;

  // ---- files and probes ----

  const setFileList = useCallback((next: PdfFile[]) => {
    filesRef.current = next;
    setFiles(next);
  }, []);

  const add = useCallback(
    (items: FileItem[]) => {
      const t = tabInfo(tabRef.current);
      const plan = planAdd({
        paths: items.map((i) => i.path),
        accept: t.input,
        existing: filesRef.current.map((f) => f.path),
        maxItems: t.max,
      });
      const fresh = plan.add.flatMap((path) => items.find((i) => i.path === path) ?? []);
      if (fresh.length === 0) return;
      setFileList([...filesRef.current, ...fresh]);
    },
    [setFileList],
  );

  useDropHandoff(initialTool, add);
  useTaskRedoOnMount(initialTool, (items, taskParams) => {
    setFileList([]);
    setTaskIds(EMPTY);
    setMergePages([]);
    const restored = restorePdfSettings(taskParams) as Partial<PdfParams>;
    if (restored.outputName) named.markUserEdited();
    patch(restored);
    add(items);
  });

  const probeWanted = probesFiles(tab, files.length, PROBED_TABS);
  const probeKey = probeWanted
    ? files
        .filter((f) => f.ext === "pdf" && f.pageCount === undefined && f.encrypted === undefined)
        .map((f) => f.path)
        .join("\u0000")
    : "";

  // One file at a time; each result lands in the list as it arrives.
  useEffect(() => {
    if (!probeKey) return;
    let live = true;
    const paths = probeKey.split("\u0000");
    setProbing(new Set(paths));
    void (async () => {
      for (const path of paths) {
        if (!live) return;
        let result: { pageCount?: number; encrypted?: boolean } = {};
        try {
          const probe = await probePdfFile(path);
          result = { pageCount: probe.pageCount ?? undefined, encrypted: probe.encrypted };
        } catch {
          result = { encrypted: false };
        }
        if (!live) return;
        setFileList(filesRef.current.map((f) => (f.path === path ? { ...f, ...result } : f)));
        setProbing((prev) => {
          const next = new Set(prev);
          next.delete(path);
          return next;
        });
      }
    })();
    return () => {
      live = false;
      setProbing(new Set());
    };
  }, [probeKey, setFileList]);

  // The merge page list follows the files and their counts.
  const countsKey = files.map((f) => `${f.id}:${f.pageCount ?? "?"}`).join(",");
  useEffect(() => {
    setMergePages((prev) => rebuildMergePages(prev, filesRef.current));
  }, [countsKey]);

  // Counts that arrive set the defaults that depend on them.
  const single = files.length === 1 ? files[0] : undefined;
  const singleCount = single?.pageCount;
  useEffect(() => {
    if (singleCount) patch(countDefaults(tab, singleCount));
    // Only when the count arrives or the tab changes.
  }, [singleCount, single?.id, tab]);

  // Several files cannot take the raster level.
  useEffect(() => {
    if (tab === "compress" && files.length > 1 && params.compressLevel === "strong") {
      patch({ compressLevel: "standard" });
    }
  }, [tab, files.length, params.compressLevel, patch]);

  // A finished task may have rewritten its input (a "replace" watermark): previews read anew.
  const finishedKey = finished ? tasks.map((t) => t.id).join(",") : "";
  useEffect(() => {
    if (finishedKey) setVersion((v) => v + 1);
  }, [finishedKey]);

  const remove = (id: string) => setFileList(filesRef.current.filter((f) => f.id !== id));
  const reorder = (ids: string[]) => {
    const next = ids.flatMap((id) => filesRef.current.filter((f) => f.id === id));
    setFileList(next);
    setMergePages(mergePagesInFileOrder(next));
  };

  // ---- switching, clearing ----

  const clear = useCallback(() => {
    setFileList([]);
    setTaskIds(EMPTY);
    setMergePages([]);
    patch({ pageOrder: [] });
  }, [patch, setFileList]);

  /** The done label: a fresh start, the name back to the tab's default. */
  const startOver = () => {
    clear();
    named.clearUserEdited();
    presetName.current = undefined;
    patch({ outputName: datedOutputName(tab, settingsStore.get().output) ?? "" });
  };

  const switchTab = async (to: PdfTab) => {
    if (to === tab) return;
    const plan = planTabSwitch(tab, to, filesRef.current.length);
    if (plan.kind === "confirm") {
      const ok = await dialog.confirm(plan.message, {
        title: SWITCH_TITLE,
        kind: "warning",
        okLabel: "切换",
        cancelLabel: "取消",
      });
      if (!ok) return;
    }
    setFileList(filesRef.current.slice(0, plan.keep));
    if (plan.keep === 0) setMergePages([]);
    setTaskIds(EMPTY);
    presetName.current = undefined;
    patch({
      outputName: datedOutputName(to, settingsStore.get().output) ?? "",
      pageOrder: [],
    });
    setTab(to);
  };

  // ---- submitting ----

  const enabled = enablement(tab, files, params, mergePages);
  const starting = useRef(false);

  const submit = async (): Promise<void> => {
    if (starting.current || busy) return;
    if (tab === "watermark") {
      const refusal = watermarkRefusal(params);
      if (refusal) {
        pageSeams.showMascotMessage({ message: refusal, mood: "sad" });
        return;
      }
    }
    if (!enabled.enabled) return;
    starting.current = true;
    try {
      if (tab === "watermark" && params.watermarkOutputMode === "replace") {
        const ok = await dialog.confirm("将直接覆盖原 PDF 文件，此操作不可撤销。确定继续？", {
          title: "覆盖原文件",
          kind: "warning",
          okLabel: "仍要覆盖",
          cancelLabel: "取消",
        });
        if (!ok) return;
      }
      let outputName = params.outputName;
      if ((tab === "merge" || tab === "img2pdf" || tab === "bundle") && !named.isUserEdited()) {
        outputName = datedOutputName(tab, settingsStore.get().output) ?? outputName;
        patch({ outputName });
      }
      const built = buildPdfTasks(tab, filesRef.current, params, mergePages, {
        watermarkSuffix: settingsStore.get().output.watermarkSuffix,
        outputName,
      });
      if (built.length === 0) return;
      const checked = await checkOutputConflictsBeforeQueue(
        built.map((t) => ({ ...t, params: t.params ?? {} })),
      );
      if (!checked) return;
      if (
        (tab === "merge" || tab === "img2pdf") &&
        typeof checked[0].params.outputPath === "string"
      ) {
        patch({ outputName: fileName(checked[0].params.outputPath) });
      }
      const { ids } = await taskQueue.enqueueMany(checked);
      setTaskIds(ids);
    } finally {
      starting.current = false;
    }
  };

  const cancel = async () => {
    for (const t of tasks)
      if (t.status === "queued" || t.status === "running") await taskQueue.cancel(t.id);
  };

  useWorkspaceEscapeBack(onBack, files.length === 0 && !busy);

  const setViewMode = (mode: "list" | "preview") =>
    void settingsStore.setPath("behavior.pdfPagesViewMode", mode).catch(() => {});

  const outputNames = useMemo(() => outputNameSettings(), [tasks]);

  return {
    tab,
    info,
    files,
    params,
    patch,
    mergePages,
    setMergePages,
    probing,
    version,
    add,
    remove,
    reorder,
    clear,
    startOver,
    switchTab,
    submit,
    cancel,
    enabled,
    tasks,
    batch,
    busy,
    finished,
    named,
    setViewMode,
    outputNames,
  };
}

export type PdfPageState = ReturnType<typeof usePdfPage>;
