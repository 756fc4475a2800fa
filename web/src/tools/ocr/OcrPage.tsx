// The recognition page: images in, one text file out, checked in the viewer and handed on to the
// text tools.
import { ExternalLink, FileText, FolderOpen } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";

import { pageSeams } from "../../app/seams";
import { Input, PathPicker } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { useWorkspaceEscapeBack, useDropHandoff } from "../../kit/hooks";
import {
  InspectorField,
  InspectorWorkspace,
  OutputLocationBlock,
  StatusSection,
  TaskDoneInspectorActions,
  TaskFailureSection,
  TaskProgressLine,
  ToolPageHeader,
  useInspectorOpen,
  useInspectorShortcut,
  WorkspaceMainPane,
} from "../../kit/layout";
import { type FileItem, FileDropUploader, fileItemsFromPaths, planAdd } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { ImageViewer } from "../../kit/uploader/ImageViewer";
import {
  applyWorkflowPreset,
  baseName,
  checkOutputConflictsBeforeQueue,
  datedOutputName,
  joinPath,
  parentDir,
  resolveDefaultOutputDir,
  useInitDefaultOutputDir,
  useSyncDatedOutputName,
} from "../../output";
import { restoreOutputSettings } from "../../tasks/redo";
import { settingsStore } from "../../settings";
import { useSettings } from "../../settings/use-settings";
import { convertFileSrc, dialog, invoke } from "../../shell-api";
import {
  cancelTaskWithConfirm,
  fileSize,
  isActiveStatus,
  taskCompletionText,
  taskQueue,
  useTaskRedoOnMount,
} from "../../tasks";
import {
  handOverToTextTools,
  imagesSummary,
  LARGE_IMAGE_BYTES,
  type OpenTextTools,
} from "./handover";
import { OcrPreviewGrid } from "./OcrPreviewGrid";
import { OcrResultViewer } from "./OcrResultViewer";
import { useQueuedTask } from "../../tasks/use-queued-task";
import "./ocr-page.css";

const TOOL_ID = "image-ocr";
const TOOL_LABEL = "图片识别文字";
const LARGE_HINT_MS = 4000;

type ViewMode = "preview" | "list";
const VIEW_MODES = [
  { value: "preview" as const, label: "预览", title: "预览：缩略图核对图片" },
  { value: "list" as const, label: "列表", title: "列表：按文件管理" },
];

export interface OcrPageProps {
  onBack: () => void;
  openTextTools: OpenTextTools;
  /** Files a workflow or the workspace handed over. */
  handoff?: { filePaths: string[] };
}

const openQuietly = (path: string) => void invoke("open_path", { path }).catch(() => {});

export function OcrPage({ onBack, openTextTools, handoff }: OcrPageProps) {
  const emptyHint = useToolEmptyHint(TOOL_ID);
  const [files, setFiles] = useState<FileItem[]>([]);
  const [outputDir, setOutputDir] = useState("");
  const [outputName, setOutputName] = useState("");
  const [taskId, setTaskId] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const [viewerOpen, setViewerOpen] = useState(false);
  const [zoomed, setZoomed] = useState<number | null>(null);
  const [largeHint, setLargeHint] = useState(false);
  const [handedOver, setHandedOver] = useState<string[]>([]);
  const [inspectorOpen, setInspectorOpen] = useInspectorOpen(TOOL_ID);
  useInspectorShortcut(() => setInspectorOpen((o) => !o));
  const settings = useSettings();
  const viewMode: ViewMode = settings.behavior.ocrImagesViewMode === "list" ? "list" : "preview";
  const edited = useSyncDatedOutputName("ocr", setOutputName);
  // A change of the naming settings replaces even a name the user typed.
  const { ocrName, dateFormat } = settings.output;
  const namingSeen = useRef(`${ocrName}\0${dateFormat}`);
  useEffect(() => {
    const naming = `${ocrName}\0${dateFormat}`;
    if (namingSeen.current === naming) return;
    namingSeen.current = naming;
    edited.clearUserEdited();
    setOutputName(datedOutputName("ocr", settingsStore.get().output) ?? "");
  }, [ocrName, dateFormat, edited]);
  const task = useQueuedTask(taskId) ?? undefined;
  const active = !!task && isActiveStatus(task.status);
  const done = task?.status === "done";
  const largeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(largeTimer.current), []);

  const listed = useRef(files);
  listed.current = files;

  /** Adds the images not listed yet; answers the paths it added. */
  const add = useCallback((items: readonly FileItem[]) => {
    const plan = planAdd({
      paths: items.map((i) => i.path),
      accept: "image",
      existing: listed.current.map((f) => f.path),
    });
    const fresh = plan.add.flatMap((path) => items.find((i) => i.path === path) ?? []);
    if (fresh.length > 0) {
      listed.current = [...listed.current, ...fresh];
      setFiles((prev) => [...prev, ...fresh.filter((f) => !prev.some((p) => p.path === f.path))]);
    }
    if (fresh.some((i) => i.size >= LARGE_IMAGE_BYTES)) {
      setLargeHint(true);
      clearTimeout(largeTimer.current);
      largeTimer.current = setTimeout(() => setLargeHint(false), LARGE_HINT_MS);
    }
    return plan.add;
  }, []);

  useDropHandoff(TOOL_ID, (items) => void add(items));

  useTaskRedoOnMount(TOOL_ID, (items, params) => {
    listed.current = [];
    setFiles([]);
    add(items);
    const restored = restoreOutputSettings(params);
    if (restored.outputDir) setOutputDir(restored.outputDir);
    if (restored.outputName) {
      setOutputName(restored.outputName);
      edited.markUserEdited();
    }
    setTaskId(null);
  });

  useInitDefaultOutputDir((dir) => {
    const preset = applyWorkflowPreset(dir);
    setOutputDir((prev) => prev || preset?.outputDir || dir);
    if (preset?.outputName && !edited.isUserEdited()) {
      setOutputName(preset.outputName);
      edited.markUserEdited();
    }
  });

  // A hand-over is taken once: the same paths again are the same hand-over.
  const handoffPaths = useRef(handoff?.filePaths);
  handoffPaths.current = handoff?.filePaths;
  const handoffKey = handoff?.filePaths.join("\0") ?? "";
  const takenHandoff = useRef("");
  useEffect(() => {
    const paths = handoffPaths.current;
    if (!paths || !handoffKey || takenHandoff.current === handoffKey) return;
    takenHandoff.current = handoffKey;
    let delivered = false;
    let gone = false;
    void fileItemsFromPaths(paths, fileSize).then((items) => {
      if (gone) return;
      delivered = true;
      setHandedOver(add(items));
    });
    return () => {
      gone = true;
      // Unmounted before the sizes came back: the next mount takes it again.
      if (!delivered) takenHandoff.current = "";
    };
  }, [handoffKey, add]);

  // The viewer opens by itself when the followed task turns done with a file.
  const lastStatus = useRef(task?.status);
  useEffect(() => {
    const before = lastStatus.current;
    lastStatus.current = task?.status;
    if (task?.status === "done" && task.output && before && isActiveStatus(before))
      setViewerOpen(true);
  }, [task?.status, task?.output]);

  useWorkspaceEscapeBack(onBack, files.length === 0 && !active);

  const remove = (id: string) => {
    listed.current = listed.current.filter((f) => f.id !== id);
    setFiles((prev) => prev.filter((f) => f.id !== id));
  };

  const freshName = () => {
    const name = datedOutputName("ocr", settingsStore.get().output) ?? "";
    setOutputName(name);
    return name;
  };

  const start = async () => {
    if (files.length === 0 || active || starting) return;
    setStarting(true);
    try {
      let name = outputName.trim();
      if (!edited.isUserEdited() || name === "") name = freshName();
      const dir = outputDir || (await resolveDefaultOutputDir());
      const inputs = files.map((f) => f.path);
      const outputPath = joinPath(dir, name);
      const planned = await checkOutputConflictsBeforeQueue([
        { kind: "image.ocr", inputs, params: { outputPath } },
      ]);
      if (!planned) return;
      const chosen = String(planned[0].params.outputPath);
      if (chosen !== outputPath) setOutputName(baseName(chosen));
      const id = await taskQueue.enqueue({
        kind: "image.ocr",
        title: `${TOOL_LABEL} · ${inputs.length} 张`,
        inputs,
        params: { outputPath: chosen },
      });
      setTaskId(id);
    } finally {
      setStarting(false);
    }
  };

  const clear = () => {
    listed.current = [];
    setFiles([]);
    setHandedOver([]);
    setTaskId(null);
  };

  const again = () => {
    clear();
    edited.clearUserEdited();
    freshName();
  };

  const toTextTools = (target = "text-clean") => {
    setViewerOpen(false);
    void handOverToTextTools(target, task?.output, openTextTools);
  };

  const pickFolder = async () => {
    const picked = await dialog
      .open({ directory: true, defaultPath: outputDir || undefined })
      .catch(() => null);
    const dir = Array.isArray(picked) ? picked[0] : picked;
    if (dir) setOutputDir(dir);
  };

  const setViewMode = (mode: ViewMode) =>
    void settingsStore.setPath("behavior.ocrImagesViewMode", mode).catch(() => {});

  const workflow = pageSeams.workflowPageSetup(TOOL_ID);
  const nextStep = workflow?.handoffs?.[0];
  const banner = pageSeams.renderWorkflowBanner({
    toolId: TOOL_ID,
    hasInput: files.length > 0,
    taskDone: done,
    handoff:
      handedOver.length > 0
        ? {
            message: `已带入 ${handedOver.length} 张图片`,
            detail: "可直接开始识别",
            onRemove: () => {
              const gone = new Set(handedOver);
              listed.current = listed.current.filter((f) => !gone.has(f.path));
              setFiles((prev) => prev.filter((f) => !gone.has(f.path)));
              setHandedOver([]);
            },
          }
        : undefined,
  });

  const zoomedFile = zoomed !== null ? files[zoomed] : undefined;

  const main = (
    <WorkspaceMainPane task={task} itemCount={files.length}>
      <div className="qb-ocr-main">
        {banner}
        <div className="qb-ocr-toolbar">
          <SegmentedChoice
            ariaLabel="OCR 图片显示模式"
            options={VIEW_MODES}
            value={viewMode}
            onChange={setViewMode}
          />
          {largeHint ? (
            <span className="qb-ocr-large-hint" role="status">
              大图已加入，正在加载预览…
            </span>
          ) : null}
        </div>
        <FileDropUploader
          files={files}
          accept="image"
          disabled={active}
          emptyTitle="拖入图片"
          emptyHint={emptyHint}
          ingestingHint="正在读取图片信息…"
          showFileList={viewMode === "list"}
          fillHeight={viewMode === "list" || files.length === 0}
          onAdd={(items) => void add(items)}
          onRemove={remove}
        />
        {viewMode === "preview" ? (
          <OcrPreviewGrid files={files} disabled={active} onOpen={setZoomed} onRemove={remove} />
        ) : null}
      </div>
    </WorkspaceMainPane>
  );

  const inspector = (
    <>
      <div className="qb-ocr-output">
        <InspectorField label="输出目录">
          <PathPicker value={outputDir} onPick={() => void pickFolder()} disabled={active} />
        </InspectorField>
        <InspectorField label="文件名">
          <Input
            value={outputName}
            placeholder="ocr.txt"
            aria-label="文件名"
            disabled={active}
            onChange={(e) => {
              edited.markUserEdited();
              setOutputName(e.target.value);
            }}
          />
        </InspectorField>
      </div>
      {done && task.output ? (
        <>
          <StatusSection
            variant="success"
            title="认完了"
            description={workflow?.doneHint ?? "TXT 已导出，可先核对结果"}
          />
          <OutputLocationBlock path={task.output} />
          <TaskDoneInspectorActions
            primaryId="view"
            actions={[
              {
                id: "view",
                label: "查看识别文本",
                icon: FileText,
                onClick: () => setViewerOpen(true),
              },
              {
                id: "folder",
                label: "打开所在目录",
                icon: FolderOpen,
                onClick: () => openQuietly(parentDir(task.output ?? "")),
              },
              {
                id: "file",
                label: "打开输出文件",
                icon: ExternalLink,
                onClick: () => openQuietly(task.output ?? ""),
              },
            ]}
          />
        </>
      ) : null}
      {task?.status === "failed" ? <TaskFailureSection task={task} title="识别失败" /> : null}
      {task?.status === "canceled" ? <StatusSection variant="neutral" title="已取消" /> : null}
    </>
  );

  const footer = (
    <footer className="qb-ocr-footer">
      {active ? (
        <>
          <TaskProgressLine
            task={task}
            itemCount={files.length}
            className="qb-ocr-footer-progress"
          />
          <button
            type="button"
            className="qb-control-button"
            onClick={() => void cancelTaskWithConfirm(task.id)}
          >
            取消
          </button>
        </>
      ) : done ? (
        <>
          <span className="qb-ocr-footer-summary">
            {taskCompletionText(task.kind).replace(/。$/, "")} · {task.inputs.length} 张
          </span>
          <button type="button" className="qb-control-button" onClick={again}>
            再识别一批
          </button>
          <button
            type="button"
            className="qb-control-button"
            onClick={() => toTextTools(nextStep?.target)}
          >
            {nextStep?.label ?? "文本整理"}
          </button>
          <button
            type="button"
            className="qb-control-button qb-ocr-primary"
            disabled={!task.output}
            onClick={() => setViewerOpen(true)}
          >
            查看识别文本
          </button>
        </>
      ) : (
        <>
          <span className="qb-ocr-footer-summary">{imagesSummary(files.map((f) => f.size))}</span>
          <button
            type="button"
            className="qb-control-button"
            disabled={files.length === 0}
            onClick={clear}
          >
            清空
          </button>
          <button
            type="button"
            className="qb-control-button qb-ocr-primary"
            disabled={files.length === 0 || starting}
            onClick={() => void start()}
          >
            开始识别
          </button>
        </>
      )}
    </footer>
  );

  return (
    <div className="qb-tool-page">
      <ToolPageHeader title={TOOL_LABEL} onBack={onBack} />
      <InspectorWorkspace
        title="输出"
        open={inspectorOpen}
        onOpenChange={setInspectorOpen}
        main={main}
        inspector={inspector}
        highlight={done}
      />
      {footer}
      {zoomedFile && zoomed !== null ? (
        <ImageViewer
          name={zoomedFile.name}
          src={convertFileSrc(zoomedFile.path)}
          position={zoomed + 1}
          count={files.length}
          onMove={(by) => setZoomed((z) => Math.min(files.length - 1, Math.max(0, (z ?? 0) + by)))}
          onClose={() => setZoomed(null)}
        />
      ) : null}
      {task?.output ? (
        <OcrResultViewer
          open={viewerOpen}
          title={task.title}
          path={task.output}
          onClose={() => setViewerOpen(false)}
          onTextTools={() => toTextTools()}
        />
      ) : null}
    </div>
  );
}
