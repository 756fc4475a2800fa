// The black-out and stamp page: draw boxes over what must go, or place a stamp, on a large page
// preview; one task writes "原名-涂黑.pdf".
import { ChevronLeft, ChevronRight, Expand, FolderOpen, FileText } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { pageSeams } from "../../../app/seams";
import { ColorPickerPopover, PathPicker, Select, Slider } from "../../../kit/controls";
import { SegmentedChoice } from "../../../kit/dialog";
import { useDropHandoff, useWorkspaceEscapeBack } from "../../../kit/hooks";
import {
  InspectorActionButton,
  InspectorBlock,
  InspectorWorkspace,
  StatusSection,
  TaskDoneInspectorActions,
  TaskFailureSection,
  ToolPageHeader,
  useInspectorOpen,
  WorkspaceMainPane,
} from "../../../kit/layout";
import { type FileItem, FileDropUploader, planAdd } from "../../../kit/uploader";
import { useToolEmptyHint } from "../../../onboarding/use-tool-empty-hint";
import {
  applyWorkflowPreset,
  checkOutputConflictsBeforeQueue,
  parentDir,
  REDACT_SUFFIX,
  resolveDefaultOutputDir,
  stem,
} from "../../../output";
import { dialog, invoke, convertFileSrc } from "../../../shell-api";
import { isActiveStatus, taskQueue, useTaskRedoOnMount } from "../../../tasks";
import { useQueuedTask } from "../../../tasks/use-queued-task";
import { probePdfFile } from "../document";
import {
  knockOutStamp,
  type StampResult,
  STAMP_KEPT_NOTE,
  STAMP_KNOCKED_OUT_NOTE,
} from "../knockout";
import { fitWidthZoom, PageViewer, ZoomBar } from "../preview";
import { COVER_COLOR_PRESETS } from "../watermark-options";
import {
  canQueueEdit,
  DEFAULT_EDIT_PARAMS,
  dragRect,
  type EditParams,
  editStatusText,
  pageCounterText,
  regionFromDrag,
  REGIONS_NOTE,
  stampPreviewWidth,
} from "./edit-logic";
import { capturePointer, PagePreview, PREVIEW_WIDTH, usePagePreview } from "./PagePreview";
import "./pdf-page.css";

const TOOL_ID = "pdf-edit";
const STAMP_EXTS = ["png", "jpg", "jpeg", "webp"];
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

type StampView =
  | { status: "none" }
  | { status: "loading" }
  | { status: "ready"; result: StampResult }
  | { status: "fallback"; url: string };

function useStamp(path: string): StampView {
  const [view, setView] = useState<StampView>({ status: "none" });
  useEffect(() => {
    if (!path) {
      setView({ status: "none" });
      return;
    }
    let live = true;
    setView({ status: "loading" });
    knockOutStamp(path).then(
      (result) => live && setView({ status: "ready", result }),
      () => live && setView({ status: "fallback", url: convertFileSrc(path) }),
    );
    return () => {
      live = false;
    };
  }, [path]);
  return view;
}

export function PdfEditPage({ onBack }: { onBack: () => void }) {
  const emptyHint = useToolEmptyHint(TOOL_ID);
  const [files, setFiles] = useState<FileItem[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [params, setParams] = useState<EditParams>(DEFAULT_EDIT_PARAMS);
  const [pageCount, setPageCount] = useState<number | undefined>(undefined);
  const [zoom, setZoom] = useState(100);
  const [fullscreen, setFullscreen] = useState(false);
  const [drawing, setDrawing] = useState<{
    a: { x: number; y: number };
    b: { x: number; y: number };
  } | null>(null);
  const [taskId, setTaskId] = useState<string | null>(null);
  const [open, setOpen] = useInspectorOpen(TOOL_ID);
  const task = useQueuedTask(taskId);
  const stageRef = useRef<HTMLDivElement>(null);
  const filesRef = useRef(files);
  filesRef.current = files;
  const stampDrag = useRef(false);
  const starting = useRef(false);
  const patch = (p: Partial<EditParams>) => setParams((prev) => ({ ...prev, ...p }));

  const active = files.find((f) => f.id === activeId) ?? files[0];
  const preview = usePagePreview(active?.path, params.pageIndex + 1, 0);
  const stamp = useStamp(params.mode === "stamp" ? params.stampImagePath : "");
  const busy = !!task && isActiveStatus(task.status);

  useEffect(() => {
    let live = true;
    void resolveDefaultOutputDir().then((dir) => {
      if (!live) return;
      const preset = applyWorkflowPreset(dir);
      setParams((prev) => ({ ...prev, outputDir: preset?.outputDir || prev.outputDir || dir }));
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    setPageCount(undefined);
    if (!active) return;
    let live = true;
    probePdfFile(active.path).then(
      (p) => live && setPageCount(p.pageCount ?? undefined),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [active?.path]);

  const add = (items: FileItem[]) => {
    const plan = planAdd({
      paths: items.map((i) => i.path),
      accept: "pdf",
      existing: filesRef.current.map((f) => f.path),
    });
    const fresh = plan.add.flatMap((path) => items.find((i) => i.path === path) ?? []);
    if (fresh.length === 0) return;
    filesRef.current = [...filesRef.current, ...fresh];
    setFiles(filesRef.current);
    // New files start over: first page, no regions.
    patch({ pageIndex: 0, regions: [] });
  };
  useDropHandoff(TOOL_ID, add);
  useTaskRedoOnMount(TOOL_ID, (items, taskParams) => {
    const restored: Partial<EditParams> = {};
    if (typeof taskParams.outputDir === "string") restored.outputDir = taskParams.outputDir;
    if (taskParams.mode === "stamp" || taskParams.mode === "blackout")
      restored.mode = taskParams.mode;
    if (typeof taskParams.coverColor === "string") restored.coverColor = taskParams.coverColor;
    if (typeof taskParams.stampImagePath === "string")
      restored.stampImagePath = taskParams.stampImagePath;
    add(items);
    patch(restored);
  });
  useWorkspaceEscapeBack(onBack, files.length === 0 && !busy);

  const choose = (id: string) => {
    setActiveId(id);
    patch({ pageIndex: 0 });
  };

  // ---- drawing ----

  const pageRegions = params.regions.filter((r) => r.pageIndex === params.pageIndex);
  const shown = preview.status === "ready" ? preview.page : undefined;

  const down = (p: { x: number; y: number }, e: React.PointerEvent<SVGSVGElement>) => {
    if (params.mode !== "blackout" || e.button !== 0 || !shown) return;
    capturePointer(e.currentTarget, e.pointerId);
    setDrawing({
      a: { x: clamp01(p.x), y: clamp01(p.y) },
      b: { x: clamp01(p.x), y: clamp01(p.y) },
    });
  };
  const move = (p: { x: number; y: number }) => {
    if (stampDrag.current) {
      patch({ stampX: clamp01(p.x), stampY: clamp01(p.y) });
      return;
    }
    if (drawing) setDrawing({ ...drawing, b: { x: clamp01(p.x), y: clamp01(p.y) } });
  };
  const up = (p: { x: number; y: number }) => {
    if (stampDrag.current) {
      stampDrag.current = false;
      return;
    }
    if (!drawing) return;
    const region = regionFromDrag(
      drawing.a,
      { x: clamp01(p.x), y: clamp01(p.y) },
      params.pageIndex,
    );
    setDrawing(null);
    if (region) setParams((prev) => ({ ...prev, regions: [...prev.regions, region] }));
  };

  // Each file opens fitted to the pane; the zoom bar changes it from there.
  const fittedFor = useRef<string | null>(null);
  const fitWidth = () =>
    setZoom(fitWidthZoom((stageRef.current?.clientWidth ?? PREVIEW_WIDTH) - 24, PREVIEW_WIDTH));
  useEffect(() => {
    if (!shown || !active || fittedFor.current === active.path) return;
    fittedFor.current = active.path;
    fitWidth();
  }, [shown, active?.path]);

  const W = shown?.width ?? 1;
  const H = shown?.height ?? 1;
  const rect = (
    r: { x: number; y: number; w: number; h: number },
    opacity: number,
    key: string,
  ) => (
    <rect
      key={key}
      fillOpacity={opacity}
      x={r.x * W}
      y={r.y * H}
      width={r.w * W}
      height={r.h * H}
      fill={params.coverColor}
    />
  );
  const layer =
    params.mode === "blackout" ? (
      <>
        {pageRegions.map((r) => rect(r, 0.85, r.id))}
        {drawing ? rect(dragRect(drawing.a, drawing.b), 0.45, "drawing") : null}
      </>
    ) : (
      <>{pageRegions.map((r) => rect(r, 0.85, r.id))}</>
    );

  const stampUrl =
    stamp.status === "ready" ? stamp.result.dataUrl : stamp.status === "fallback" ? stamp.url : "";
  const stampOnPage =
    params.mode === "stamp" && stampUrl ? (
      <div
        className="qb-pdf-edit__stamp"
        style={{
          left: `${params.stampX * 100}%`,
          top: `${params.stampY * 100}%`,
          width: `${stampPreviewWidth(params.stampScale)}%`,
          opacity: params.stampOpacity,
        }}
      >
        <img src={stampUrl} alt="" />
        <span
          className="qb-pdf-edit__handle"
          onPointerDown={(e) => {
            stampDrag.current = true;
            e.preventDefault();
            const svg = stageRef.current?.querySelector("svg");
            capturePointer(svg, e.pointerId);
          }}
        >
          拖这儿挪位置
        </span>
      </div>
    ) : null;

  const pageWidth = (PREVIEW_WIDTH * zoom) / 100;

  // ---- queueing ----

  const canQueue = canQueueEdit(!!active, params) && !busy;
  const run = async () => {
    if (!active || !canQueue || starting.current) return;
    starting.current = true;
    try {
      const request = {
        kind: "pdf.edit",
        inputs: [active.path],
        params: { ...params, regions: params.regions.map((r) => ({ ...r })) } as Record<
          string,
          unknown
        >,
      };
      const checked = await checkOutputConflictsBeforeQueue([request]);
      if (!checked) return;
      const id = await taskQueue.enqueue({ ...checked[0], title: `涂黑盖章 · ${active.name}` });
      setTaskId(id);
    } finally {
      starting.current = false;
    }
  };

  const pickStamp = async () => {
    const picked = await dialog.open({
      multiple: false,
      filters: [{ name: "图片", extensions: STAMP_EXTS }],
    });
    if (typeof picked === "string" && picked) patch({ stampImagePath: picked });
  };

  const pickFolder = async () => {
    const picked = await dialog.open({
      directory: true,
      defaultPath: params.outputDir || undefined,
    });
    if (typeof picked === "string" && picked) patch({ outputDir: picked });
  };

  const main = (
    <WorkspaceMainPane task={task}>
      <div className="qb-pdf-main">
        <FileDropUploader
          files={files}
          accept="pdf"
          fillHeight={files.length === 0}
          showFileList={files.length === 0}
          disabled={busy}
          emptyTitle="拖入 PDF"
          emptyHint={emptyHint}
          onAdd={add}
          onRemove={(id) => setFiles((prev) => prev.filter((f) => f.id !== id))}
        />
        {active ? (
          <>
            <div className="qb-pdf-row">
              {files.length > 1 ? (
                <Select
                  ariaLabel="当前文件"
                  value={active.id}
                  options={files.map((f) => ({ value: f.id, label: f.name }))}
                  onChange={choose}
                />
              ) : (
                <span className="qb-pdf-note">{active.name}</span>
              )}
              <ZoomBar value={zoom} onChange={setZoom} onFitWidth={fitWidth} />
              <button
                type="button"
                className="qb-control-button"
                onClick={() => setFullscreen(true)}
              >
                <Expand size={14} aria-hidden /> 全屏
              </button>
            </div>
            <div className="qb-pdf-large__stage" ref={stageRef}>
              {preview.status === "failed" ? (
                <div className="qb-pdf-large__error">
                  {preview.error || "这页看不了，换一页试试"}
                </div>
              ) : shown ? (
                <div className="qb-pdf-edit__stage" style={{ width: pageWidth }}>
                  <PagePreview
                    page={shown}
                    layer={layer}
                    onLayerPointer={{ down, move, up }}
                    className={params.mode === "blackout" ? "qb-pdf-edit__draw" : undefined}
                  />
                  {stampOnPage}
                </div>
              ) : (
                <div className="qb-pdf-note">翻页中…</div>
              )}
            </div>
            <div className="qb-pdf-large__turn">
              <button
                type="button"
                className="qb-control-button"
                aria-label="上一页"
                disabled={params.pageIndex <= 0}
                onClick={() => patch({ pageIndex: params.pageIndex - 1 })}
              >
                <ChevronLeft size={14} aria-hidden />
              </button>
              <span>{pageCounterText(params.pageIndex, pageCount)}</span>
              <button
                type="button"
                className="qb-control-button"
                aria-label="下一页"
                disabled={!pageCount || params.pageIndex >= pageCount - 1}
                onClick={() => patch({ pageIndex: params.pageIndex + 1 })}
              >
                <ChevronRight size={14} aria-hidden />
              </button>
              {preview.status === "loading" ? <span className="qb-pdf-note">翻页中…</span> : null}
            </div>
          </>
        ) : null}
      </div>
    </WorkspaceMainPane>
  );

  const done = task?.status === "done" ? task : undefined;
  const inspector = (
    <div className="qb-pdf-inspector">
      {task?.status === "failed" ? <TaskFailureSection task={task} title="没弄成" /> : null}
      {task?.status === "canceled" ? <StatusSection variant="neutral" title="已取消" /> : null}
      {done ? (
        <>
          <StatusSection variant="success" title="弄好了" description={done.title} />
          <TaskDoneInspectorActions
            primaryId="open-dir"
            actions={[
              {
                id: "open-dir",
                label: "打开所在目录",
                icon: FolderOpen,
                onClick: () => void invoke("open_path", { path: parentDir(done.output ?? "") }),
              },
              {
                id: "open-file",
                label: "打开输出文件",
                icon: FileText,
                onClick: () => void invoke("open_path", { path: done.output ?? "" }),
              },
            ]}
          />
        </>
      ) : null}
      <InspectorBlock title="怎么弄">
        <SegmentedChoice
          ariaLabel="怎么弄"
          options={[
            { value: "blackout", label: "盖住" },
            { value: "stamp", label: "盖章" },
          ]}
          value={params.mode}
          onChange={(v) => patch({ mode: v })}
        />
      </InspectorBlock>
      <StatusSection variant="neutral" title={editStatusText(params)} description={REGIONS_NOTE} />
      {params.mode === "blackout" ? (
        <InspectorBlock title="遮盖颜色">
          <ColorPickerPopover
            rows={COVER_COLOR_PRESETS}
            value={params.coverColor}
            ariaLabel="遮盖颜色"
            onPick={(c) => patch({ coverColor: c })}
          />
        </InspectorBlock>
      ) : (
        <InspectorBlock title="章">
          <PathPicker
            value={params.stampImagePath}
            placeholder="选一张章图"
            onPick={() => void pickStamp()}
          />
          {stamp.status === "loading" ? <p className="qb-pdf-note">章马上来…</p> : null}
          {stamp.status === "ready" ? (
            <p className="qb-pdf-note">
              {stamp.result.knockedOut ? STAMP_KNOCKED_OUT_NOTE : STAMP_KEPT_NOTE}
            </p>
          ) : null}
          {stamp.status === "fallback" ? (
            <p className="qb-pdf-warn">这张章有点不好弄，先用原图顶上；导出前换张 PNG 更稳</p>
          ) : null}
          <span className="qb-pdf-label">大小</span>
          <Slider
            value={params.stampScale}
            min={0.08}
            max={0.5}
            step={0.01}
            showValue
            format={(v) => `${Math.round(v * 100)}%`}
            ariaLabel="章大小"
            onChange={(v) => patch({ stampScale: v })}
          />
          <label className="qb-pdf-check">
            <input
              type="checkbox"
              checked={params.stampAllPages}
              onChange={(e) => patch({ stampAllPages: e.target.checked })}
            />
            每一页都盖
          </label>
        </InspectorBlock>
      )}
      {pageRegions.length > 0 || params.regions.length > 0 ? (
        <InspectorBlock title="圈选">
          <div className="qb-pdf-edit__regions">
            {pageRegions.map((r, i) => (
              <button
                type="button"
                key={r.id}
                className="qb-pdf-chip"
                title="删掉这处"
                onClick={() =>
                  setParams((prev) => ({
                    ...prev,
                    regions: prev.regions.filter((x) => x.id !== r.id),
                  }))
                }
              >
                这页第 {i + 1} 处 ×
              </button>
            ))}
          </div>
          <button
            type="button"
            className="qb-control-button"
            onClick={() => patch({ regions: [] })}
          >
            清掉全部圈选
          </button>
        </InspectorBlock>
      ) : null}
      <InspectorBlock title="存到">
        <PathPicker value={params.outputDir} onPick={() => void pickFolder()} />
        <p className="qb-pdf-note">
          {active ? `另存「${stem(active.path)}${REDACT_SUFFIX}.pdf」` : "另存「原名-涂黑.pdf」"}
        </p>
      </InspectorBlock>
      <InspectorActionButton
        variant="primary"
        label="开始处理"
        disabled={!canQueue}
        onClick={() => void run()}
      />
    </div>
  );

  const banner = pageSeams.renderWorkflowBanner({
    toolId: TOOL_ID,
    hasInput: files.length > 0,
    taskDone: !!done,
  });
  return (
    <div className="qb-pdf-edit">
      <ToolPageHeader title="涂黑盖章" onBack={onBack} />
      {banner}
      <div className="qb-pdf-page__body">
        <InspectorWorkspace
          title="涂黑盖章"
          open={open}
          onOpenChange={setOpen}
          main={main}
          inspector={inspector}
        />
      </div>
      {fullscreen && active ? (
        <PageViewer
          pages={Array.from({ length: pageCount ?? 1 }, (_, i) => ({
            path: active.path,
            pageNumber: i + 1,
            title: `${active.name} · 第 ${i + 1} 页`,
          }))}
          startIndex={params.pageIndex}
          hint="滚轮或双指缩放，Esc 关掉"
          onIndexChange={(i) => patch({ pageIndex: i })}
          onClose={() => setFullscreen(false)}
        />
      ) : null}
    </div>
  );
}
