// The frame both image pages share: header, the two panes, and the inspector for each state of
// the queued task.
import { ArrowLeft, FileImage, FolderOpen, RotateCcw } from "lucide-react";
import type { ReactNode } from "react";

import { pageSeams } from "../../app/seams";
import {
  InspectorWorkspace,
  StatusSection,
  type TaskDoneAction,
  TaskDoneInspectorActions,
  TaskFailureSection,
  useInspectorOpen,
} from "../../kit/layout";
import { FileDropUploader, type FileItem, type HoverEstimate } from "../../kit/uploader";
import { parentDir } from "../../output";
import { invoke } from "../../shell-api";
import type { TaskRecord } from "../../tasks";
import type { FileMetricsState } from "./metrics";
import { BIG_FILE_NOTICE } from "./page-state";
import "./image-pages.css";

export interface ImagePageFrameProps {
  toolId: string;
  title: string;
  inspectorTitle: string;
  headerExtra?: ReactNode;
  onBack: () => void;
  main: ReactNode;
  inspector: ReactNode;
  /** For the banner of a pending workflow. */
  hasInput: boolean;
  taskDone: boolean;
}

export function ImagePageFrame(props: ImagePageFrameProps) {
  const [open, setOpen] = useInspectorOpen(props.toolId);
  const banner = pageSeams.renderWorkflowBanner({
    toolId: props.toolId,
    hasInput: props.hasInput,
    taskDone: props.taskDone,
  });
  return (
    <div className="qb-image-page">
      <header className="qb-image-page__header">
        <button type="button" className="qb-image-page__back" onClick={props.onBack}>
          <ArrowLeft size={16} aria-hidden />
          返回
        </button>
        <h1>{props.title}</h1>
        {props.headerExtra}
      </header>
      {banner}
      <InspectorWorkspace
        title={props.inspectorTitle}
        open={open}
        onOpenChange={setOpen}
        main={props.main}
        inspector={props.inspector}
      />
    </div>
  );
}

/** A finished task's summary, its output actions (and `extra` ones) and the way to start over. */
export function FinishedInspector(props: {
  task: TaskRecord;
  title: string;
  summary: ReactNode;
  details?: ReactNode;
  extra?: TaskDoneAction[];
  /** The action offered first; opening the folder unless said otherwise. */
  primaryId?: string;
  againLabel: string;
  onAgain: () => void;
}) {
  const output = props.task.output ?? "";
  return (
    <>
      <StatusSection variant="success" title={props.title} description={props.summary}>
        {props.details}
      </StatusSection>
      <TaskDoneInspectorActions
        primaryId={props.primaryId ?? "open-dir"}
        actions={[
          {
            id: "open-dir",
            label: "打开所在目录",
            icon: FolderOpen,
            onClick: () => void invoke("open_path", { path: parentDir(output) }),
          },
          {
            id: "open-file",
            label: "打开输出文件",
            icon: FileImage,
            onClick: () => void invoke("open_path", { path: output }),
          },
          ...(props.extra ?? []),
        ]}
      />
      <button type="button" className="qb-control-button" onClick={props.onAgain}>
        <RotateCcw size={14} aria-hidden /> {props.againLabel}
      </button>
    </>
  );
}

/** The settings, headed by a failure or a cancellation of the last task. */
export function SettingsInspector(props: {
  task: TaskRecord | undefined;
  failedTitle: string;
  children: ReactNode;
}) {
  const { task } = props;
  return (
    <>
      {task?.status === "failed" ? (
        <TaskFailureSection task={task} title={props.failedTitle} />
      ) : null}
      {task?.status === "canceled" ? <StatusSection variant="neutral" title="已取消" /> : null}
      {props.children}
    </>
  );
}

export interface ImageListPage {
  files: FileItem[];
  busy: boolean;
  bigNotice: boolean;
  add: (items: FileItem[]) => void;
  remove: (id: string) => void;
  reorder: (ids: string[]) => void;
}

/** The page's image list, with per-row estimates once metrics are being fetched. */
export function ImageFileList(props: {
  page: ImageListPage;
  metrics: FileMetricsState;
  estimate: (item: FileItem) => HoverEstimate | undefined;
  emptyHint?: string;
}) {
  const { page, metrics } = props;
  const hoverEstimate = (item: FileItem): HoverEstimate | undefined =>
    metrics.loadingPaths.has(item.path) ? { loading: true } : props.estimate(item);
  return (
    <FileDropUploader
      files={page.files}
      accept="image"
      reorderable
      fillHeight
      disabled={page.busy}
      emptyHint={props.emptyHint}
      onAdd={page.add}
      onRemove={page.remove}
      onReorder={page.reorder}
      hoverEstimate={metrics.bulk || metrics.byPath.size > 0 ? hoverEstimate : undefined}
      onHoverEstimateStart={(item) => metrics.ensureMetrics(item.path)}
    />
  );
}

export function BigFileNotice({ shown }: { shown: boolean }) {
  return shown ? <div className="qb-image-page__notice">{BIG_FILE_NOTICE}</div> : null;
}
