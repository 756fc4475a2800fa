// The clean-up page: mark places on images, then black them out, pixelate them, erase them with
// the model, or re-encode the images without their hidden data; the result beside its source.
import { FolderOpen, FileImage, PencilLine } from "lucide-react";
import { useCallback, useEffect, useReducer, useRef, useState } from "react";

import { pageSeams } from "../../app/seams";
import { PathPicker } from "../../kit/controls";
import { displayPath } from "../../kit/controls";
import { useDropHandoff, useWorkspaceEscapeBack } from "../../kit/hooks";
import {
  InspectorWorkspace,
  OutputLocationBlock,
  revealOutput,
  StatusSection,
  TaskDoneInspectorActions,
  TaskDoneLink,
  TaskFailureSection,
  TaskProgressLine,
  ToolPageHeader,
  useInspectorOpen,
  useInspectorShortcut,
  WorkspaceMainPane,
} from "../../kit/layout";
import { FileDropUploader, type FileItem } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { checkOutputConflictsBeforeQueue, useOutputDirFollowInput } from "../../output";
import { settingsStore } from "../../settings";
import { useSettings } from "../../settings/use-settings";
import { dialog, invoke } from "../../shell-api";
import { cancelTaskWithConfirm, isActiveStatus, taskQueue, useTaskRedoOnMount } from "../../tasks";
import { ImageCleanupCompare } from "../image/compare/ImageCleanupCompare";
import { useOpeningOutputDir } from "../image/page-state";
import { useTaskRecord } from "../image/use-task";
import { InpaintExtensionPanel, readInpaintStatus } from "./InpaintExtensionPanel";
import { MarkEditor } from "./MarkEditor";
import { clampBlock } from "./mosaic";
import { type CleanupMode, isCleanupMode } from "./paint";
import { CleanupActions } from "./CleanupActions";
import { type Region, sanitizeRegions, withFreshIds } from "./regions";
import { cleanupReducer, footerLine, initialCleanupState, runInputs, statusLine } from "./state";
import "./cleanup.css";

const TOOL_ID = "image-cleanup";
const KIND = "image.cleanup";

/** Each input's output in a finished task. */
export function resultsOf(params: Record<string, unknown> | undefined): Map<string, string> {
  const list = Array.isArray(params?.cleanupResults) ? params.cleanupResults : [];
  const out = new Map<string, string>();
  for (const r of list as { inputPath?: unknown; outputPath?: unknown }[])
    if (typeof r?.inputPath === "string" && typeof r.outputPath === "string")
      out.set(r.inputPath, r.outputPath);
  return out;
}

export function ImageCleanupPage({ onBack }: { onBack: () => void }) {
  const [state, dispatch] = useReducer(cleanupReducer, undefined, initialCleanupState);
  const { files, activeFileId, params } = state;
  const emptyHint = useToolEmptyHint(TOOL_ID);
  const [taskId, setTaskId] = useState<string | null>(null);
  const task = useTaskRecord(taskId);
  const [modelReady, setModelReady] = useState(false);
  const [largeOpen, setLargeOpen] = useState(false);
  const follow = useOutputDirFollowInput();
  const filesRef = useRef(files);
  filesRef.current = files;
  // The source a file had when it came in: a promoted result compares against it, not itself.
  const firstSource = useRef(new Map<string, string>());
  const settings = useSettings().imageCleanup;
  const [inspectorOpen, setInspectorOpen] = useInspectorOpen(TOOL_ID);
  useInspectorShortcut(() => setInspectorOpen((o) => !o));

  const busy = !!task && isActiveStatus(task.status);
  const done = task?.status === "done" && !!task.output ? task : undefined;
  const results = done ? resultsOf(done.params) : new Map<string, string>();
  const active = files.find((f) => f.id === activeFileId) ?? null;
  const activeRegions = (activeFileId && params.regionsByFileId[activeFileId]) || [];
  const activeResult = active ? results.get(active.path) : undefined;
  const doneMode = done?.params.mode;

  const setOutputDir = useCallback(
    (outputDir: string) => dispatch({ type: "SET_PARAMS", patch: { outputDir } }),
    [],
  );

  const defaultDir = useOpeningOutputDir(follow, setOutputDir, (dir) => {
    if (filesRef.current.length === 0) setOutputDir(dir);
  });
  useEffect(() => {
    let live = true;
    void readInpaintStatus().then((s) => live && setModelReady(!!s?.available));
    const mode = pageSeams.workflowPageSetup(TOOL_ID)?.cleanupMode;
    if (isCleanupMode(mode)) dispatch({ type: "SET_PARAMS", patch: { mode } });
    return () => {
      live = false;
    };
  }, []);

  const add = useCallback(
    (items: FileItem[]) => {
      const known = new Set(filesRef.current.map((f) => f.path));
      const fresh = items.filter((i) => !known.has(i.path));
      if (fresh.length === 0) return;
      const folder = follow.followFolder(
        filesRef.current.length,
        fresh.map((f) => f.path),
      );
      if (folder) setOutputDir(folder);
      for (const f of fresh) firstSource.current.set(f.id, f.path);
      filesRef.current = [...filesRef.current, ...fresh];
      dispatch({ type: "ADD_FILES", files: fresh });
      setTaskId(null);
    },
    [follow, setOutputDir],
  );

  useDropHandoff(TOOL_ID, add);
  useTaskRedoOnMount(TOOL_ID, (items, p) => {
    dispatch({ type: "CLEAR" });
    filesRef.current = [];
    firstSource.current.clear();
    add(items);
    const patch: Partial<typeof params> = {};
    if (typeof p.outputDir === "string") patch.outputDir = p.outputDir;
    if (isCleanupMode(p.mode)) patch.mode = p.mode;
    if (typeof p.mosaicBlock === "number") patch.mosaicBlock = clampBlock(p.mosaicBlock);
    follow.lockOnPatch(patch);
    dispatch({ type: "SET_PARAMS", patch });
    const byPath =
      p.regionsByPath && typeof p.regionsByPath === "object" && !Array.isArray(p.regionsByPath)
        ? (p.regionsByPath as Record<string, unknown>)
        : undefined;
    if (byPath) {
      for (const f of items) {
        const regions = sanitizeRegions(byPath[f.path]);
        if (regions.length > 0)
          dispatch({ type: "SET_REGIONS", id: f.id, regions: withFreshIds(regions) });
      }
    } else if (items[0]) {
      const regions = sanitizeRegions(p.regions);
      if (regions.length > 0)
        dispatch({ type: "SET_REGIONS", id: items[0].id, regions: withFreshIds(regions) });
    }
    setTaskId(null);
  });
  useWorkspaceEscapeBack(onBack, files.length === 0 && !busy);

  // A finished batch: the marks of every treated file are spent.
  const cleared = useRef<string | null>(null);
  useEffect(() => {
    if (!done || cleared.current === done.id) return;
    cleared.current = done.id;
    dispatch({ type: "CLEAR_REGIONS_FOR_PATHS", paths: [...resultsOf(done.params).keys()] });
  }, [done]);

  /** Empties the list and starts over; the folder follows the next drop again. */
  const clearAll = () => {
    dispatch({ type: "CLEAR" });
    filesRef.current = [];
    firstSource.current.clear();
    setTaskId(null);
    follow.unlock();
    if (defaultDir.current) setOutputDir(defaultDir.current);
  };

  const pickFolder = async () => {
    const picked = await dialog.open({
      directory: true,
      defaultPath: params.outputDir || undefined,
    });
    if (typeof picked !== "string" || !picked) return;
    follow.lock();
    setOutputDir(picked);
  };

  const starting = useRef(false);
  const runMode = async (mode: CleanupMode) => {
    if (busy || starting.current) return;
    starting.current = true;
    try {
      dispatch({ type: "SET_PARAMS", patch: { mode } });
      const { inputs, regionsByPath } = runInputs(state, mode);
      if (inputs.length === 0) return;
      const request = {
        kind: KIND,
        inputs,
        params: {
          outputDir: params.outputDir,
          mode,
          mosaicBlock: params.mosaicBlock,
          regionsByPath,
        } as Record<string, unknown>,
      };
      const checked = await checkOutputConflictsBeforeQueue([request]);
      if (!checked) return;
      const title = `${mode === "aiErase" ? "智能抹掉" : "去水印"} · ${inputs.length} 张`;
      const id = await taskQueue.enqueue({
        kind: KIND,
        title,
        inputs: checked[0].inputs,
        params: checked[0].params,
      });
      setTaskId(id);
    } finally {
      starting.current = false;
    }
  };

  const markAgain = () => {
    if (active && activeResult && doneMode === "aiErase")
      dispatch({ type: "PROMOTE_RESULT", id: active.id, path: activeResult });
    else if (active) dispatch({ type: "SET_REGIONS", id: active.id, regions: [] });
    setTaskId(null);
  };

  const setRegions = useCallback(
    (regions: Region[]) => {
      if (activeFileId) dispatch({ type: "SET_REGIONS", id: activeFileId, regions });
    },
    [activeFileId],
  );

  const banner = pageSeams.renderWorkflowBanner({
    toolId: TOOL_ID,
    hasInput: files.length > 0,
    taskDone: !!done,
  });

  const tabs =
    files.length > 0 ? (
      <div className="qb-cleanup__tabs" role="tablist" aria-label="图片列表">
        {files.map((f) => {
          const treated = results.has(f.path);
          const marked = (params.regionsByFileId[f.id]?.length ?? 0) > 0;
          return (
            <button
              key={f.id}
              type="button"
              role="tab"
              aria-selected={f.id === activeFileId}
              className="qb-cleanup__tab"
              disabled={busy}
              title={treated ? `${f.name}（已处理好）` : marked ? `${f.name}（已标记）` : f.name}
              onClick={() => dispatch({ type: "SET_ACTIVE", id: f.id })}
            >
              {treated ? `✓ ${f.name}` : marked ? `· ${f.name}` : f.name}
            </button>
          );
        })}
      </div>
    ) : null;

  const doneView = !!(done && active && activeResult);
  const main = (
    <WorkspaceMainPane task={task} itemCount={task?.inputs.length} className="qb-cleanup__main">
      <FileDropUploader
        files={files}
        accept="image"
        reorderable={false}
        showFileList={false}
        fillHeight={files.length === 0}
        disabled={busy}
        emptyTitle="把带水印 / 角标的图拖进来"
        emptyHint={emptyHint}
        onAdd={add}
        onRemove={(id) => dispatch({ type: "REMOVE_FILE", id })}
      />
      {files.length > 0 && doneView && active && activeResult ? (
        <div className="qb-cleanup__done">
          <button type="button" className="qb-control-button" onClick={() => setTaskId(null)}>
            <PencilLine size={14} aria-hidden /> 接着改
          </button>
          <ImageCleanupCompare
            beforePath={firstSource.current.get(active.id) ?? active.path}
            afterPath={activeResult}
            fileName={active.name}
            onOpenLarge={() => {
              setLargeOpen(true);
              setInspectorOpen(false);
            }}
          />
        </div>
      ) : files.length > 0 ? (
        <MarkEditor
          key={active ? `${active.id}\0${active.path}` : "none"}
          imagePath={active?.path ?? null}
          regions={activeRegions}
          onRegionsChange={setRegions}
          mode={params.mode}
          disabled={busy}
          actions={
            <CleanupActions
              state={state}
              dispatch={dispatch}
              modelReady={modelReady}
              busy={busy}
              onRun={(m) => void runMode(m)}
            />
          }
        />
      ) : null}
      {tabs}
    </WorkspaceMainPane>
  );

  const folderName = params.outputDir ? displayPath(params.outputDir) : "默认文件夹";
  const inspector = (
    <div className="qb-cleanup__inspector" data-large={largeOpen || undefined}>
      {task?.status === "failed" ? <TaskFailureSection task={task} title="这次没弄成" /> : null}
      {task?.status === "canceled" ? <StatusSection variant="neutral" title="先停手了" /> : null}
      {done && active && activeResult ? (
        <>
          <StatusSection
            variant="success"
            title={doneMode === "aiErase" ? "抹好了" : "弄好了"}
            description={
              doneMode === "aiErase" ? "抹干净了。" : "弄好了。该盖的盖住了，痕迹也洗干净了。"
            }
          />
          <OutputLocationBlock path={activeResult} />
          <TaskDoneInspectorActions
            primaryId="reveal"
            actions={[
              {
                id: "reveal",
                label: "去文件夹看看",
                icon: FolderOpen,
                onClick: () => void revealOutput(activeResult),
              },
              {
                id: "open",
                label: "打开结果",
                icon: FileImage,
                onClick: () => void invoke("open_path", { path: activeResult }),
              },
            ]}
          />
          <button type="button" className="qb-control-button" onClick={markAgain}>
            <PencilLine size={14} aria-hidden /> 再抹一处
          </button>
        </>
      ) : done && results.size > 0 ? (
        <StatusSection
          variant="neutral"
          title="这张还没抹"
          description="换到已处理好的图看对比，或再抹这张"
        />
      ) : null}
      <p className="qb-cleanup__status">{statusLine(state)}</p>
      <InpaintExtensionPanel compact onStatusChange={(s) => setModelReady(!!s?.available)} />
      <p className="qb-cleanup__tip">复杂底纹或大块字，抹完若还留一点，再抹一笔就行。</p>
      {params.mode === "aiErase" ? (
        <div className="qb-cleanup__checks">
          <label>
            <input
              type="checkbox"
              checked={settings.edgeBoost !== false}
              disabled={busy}
              onChange={(e) =>
                void settingsStore.setPath("imageCleanup.edgeBoost", e.target.checked)
              }
            />
            边缘多盖一点
            <small>难图更好出；抹多了旁边干净区域，关掉再抹</small>
          </label>
          <label>
            <input
              type="checkbox"
              checked={settings.preferGpu !== false}
              disabled={busy}
              onChange={(e) =>
                void settingsStore.setPath("imageCleanup.preferGpu", e.target.checked)
              }
            />
            显卡优先
            <small>有独显/核显会更快；不稳或想省电就关掉</small>
          </label>
        </div>
      ) : null}
      <details className="qb-cleanup__where">
        <summary>
          存哪儿 <span>{follow.hintLabel(files.length)}</span> <b>{lastComponent(folderName)}</b>
        </summary>
        <PathPicker value={params.outputDir} onPick={() => void pickFolder()} disabled={busy} />
        <p className="qb-cleanup__hint">{follow.hintLabel(files.length)}</p>
      </details>
    </div>
  );

  const footer = busy ? (
    <>
      <TaskProgressLine task={task} className="qb-cleanup__progress" />
      <button
        type="button"
        className="qb-cleanup__cancel"
        onClick={() => task && void cancelTaskWithConfirm(task.id)}
      >
        取消
      </button>
    </>
  ) : done ? (
    <>
      <div className="qb-cleanup__footline">
        <TaskDoneLink task={done} />
      </div>
      <button type="button" className="qb-cleanup__primary" onClick={clearAll}>
        再去一批
      </button>
    </>
  ) : (
    <>
      <div className="qb-cleanup__footline">{footerLine(state, modelReady)}</div>
      <button
        type="button"
        className="qb-cleanup__clear"
        disabled={files.length === 0}
        onClick={clearAll}
      >
        清空
      </button>
    </>
  );

  return (
    <div className="qb-cleanup">
      <ToolPageHeader title="去水印" onBack={onBack} />
      {banner}
      <InspectorWorkspace
        title="参数与输出"
        open={inspectorOpen}
        onOpenChange={(o) => {
          setInspectorOpen(o);
          if (o) setLargeOpen(false);
        }}
        className="qb-cleanup__body"
        main={main}
        inspector={inspector}
      />
      <footer className="qb-cleanup__footer">{footer}</footer>
    </div>
  );
}

const lastComponent = (path: string) => path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
