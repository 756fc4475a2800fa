// The main pane of a tool page with its running task: a banner while the task waits or runs, a
// compact line for headers, and a link to the output once it is done.
import { LoaderCircle } from "lucide-react";
import type { ReactNode } from "react";

import type { TaskRecord } from "../../db/tasks";
import { fileName } from "../../output/paths";
import { dialog, invoke } from "../../shell-api";
import {
  FINISHING_TEXT,
  taskCompletionText,
  taskProgressView,
  type TaskProgressView,
} from "../../tasks/display";
import { isActiveStatus } from "../../tasks/kinds";
import { kindIcon } from "./kind-icons";
import { ProgressBar } from "../controls/ProgressBar";

import "./layout.css";

/** Parts of the progress display a page words its own way. */
export type TaskProgressOverrides = Partial<Pick<TaskProgressView, "title" | "text" | "counter">>;

interface ProgressModel {
  view: TaskProgressView;
  queued: boolean;
  /** Any progress reported yet (a queued batch can carry its finished part). */
  started: boolean;
  barValue: number;
  indeterminate: boolean;
}

const clampPercent = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0));

function progressModel(
  task: TaskRecord,
  itemCount?: number,
  overrides?: TaskProgressOverrides,
): ProgressModel {
  const view = { ...taskProgressView(task, itemCount), ...overrides };
  const queued = task.status === "queued";
  const started = task.progress > 0;
  return {
    view,
    queued,
    started,
    barValue: queued ? clampPercent(task.progress) : view.percent,
    indeterminate: queued && !started,
  };
}

/** The shown percentage; empty before any progress. */
const shownPercent = (m: ProgressModel) => (m.started ? `${Math.round(m.barValue)}%` : "");

const isActive = (task: TaskRecord | null | undefined): task is TaskRecord =>
  !!task && isActiveStatus(task.status);

export interface WorkspaceMainPaneProps {
  /** The page's current task, if any. */
  task?: TaskRecord | null;
  /** The page's item count, where it differs from the task's inputs. */
  itemCount?: number;
  overrides?: TaskProgressOverrides;
  children?: ReactNode;
  className?: string;
}

export function WorkspaceMainPane({
  task,
  itemCount,
  overrides,
  children,
  className,
}: WorkspaceMainPaneProps) {
  return (
    <div className={className ? `qb-main-pane ${className}` : "qb-main-pane"}>
      {isActive(task) ? (
        <TaskBanner task={task} itemCount={itemCount} overrides={overrides} />
      ) : null}
      <div className="qb-main-pane-content">{children}</div>
    </div>
  );
}

function TaskBanner({
  task,
  itemCount,
  overrides,
}: {
  task: TaskRecord;
  itemCount?: number;
  overrides?: TaskProgressOverrides;
}) {
  const m = progressModel(task, itemCount, overrides);
  const Icon = kindIcon(task.kind);
  const pct = shownPercent(m);
  return (
    <section
      className="qb-task-banner"
      data-status={task.status}
      aria-label={pct ? `${m.view.ariaLabel} ${pct}` : m.view.ariaLabel}
    >
      <span className="qb-task-banner-icon" data-pulse={m.queued || undefined} aria-hidden="true">
        <Icon size={18} />
      </span>
      <div className="qb-task-banner-body">
        <div className="qb-task-banner-head">
          <strong className="qb-task-banner-title">{m.view.title}</strong>
          <span className="qb-task-banner-figures">
            <span className="qb-task-banner-percent">{pct || "…"}</span>
            <span className="qb-task-banner-counter">{m.view.counter}</span>
          </span>
        </div>
        <div className="qb-task-banner-text">{m.view.text}</div>
        <ProgressBar
          value={m.barValue}
          indeterminate={m.indeterminate}
          variant="accent"
          ariaLabel={m.view.ariaLabel}
        />
        <div className="qb-task-banner-hint">可回工作台或「任务」看进度</div>
      </div>
    </section>
  );
}

export interface TaskProgressLineProps {
  task?: TaskRecord | null;
  itemCount?: number;
  overrides?: TaskProgressOverrides;
  className?: string;
}

/** One line of progress for a page header; nothing unless the task waits or runs. */
export function TaskProgressLine({ task, itemCount, overrides, className }: TaskProgressLineProps) {
  if (!isActive(task)) return null;
  const m = progressModel(task, itemCount, overrides);
  const label = m.queued ? "队列中" : m.view.finishing ? FINISHING_TEXT : m.view.title;
  return (
    <div
      className={className ? `qb-task-line ${className}` : "qb-task-line"}
      data-status={task.status}
    >
      {m.view.finishing ? null : <LoaderCircle className="qb-spin" size={14} aria-hidden="true" />}
      <span className="qb-task-line-label">{label}</span>
      <span className="qb-task-line-percent">{shownPercent(m) || "—"}</span>
      <ProgressBar
        className="qb-task-line-bar"
        size="sm"
        value={m.barValue}
        indeterminate={m.indeterminate}
        variant="accent"
        ariaLabel={m.view.ariaLabel}
      />
    </div>
  );
}

/** Shows a file or folder in the file manager; a failure (say, a moved file) is told. */
export async function revealOutput(path: string): Promise<void> {
  try {
    await invoke("reveal_path", { path });
  } catch (e) {
    await dialog.message(String(e), { title: "定位文件", kind: "warning" }).catch(() => {});
  }
}

export interface TaskDoneLinkProps {
  task?: TaskRecord | null;
  /** Said after the completion text in place of the output's file name. */
  detail?: string;
  buttonText?: string;
  className?: string;
}

/** After a task is done: what it did, its output and a way to find the output. */
export function TaskDoneLink({
  task,
  detail,
  buttonText = "定位文件",
  className,
}: TaskDoneLinkProps) {
  if (!task || task.status !== "done") return null;
  const done = taskCompletionText(task.kind).replace(/。$/, "");
  const output = task.output;
  return (
    <div className={className ? `qb-done-link ${className}` : "qb-done-link"}>
      <span className="qb-done-link-text">
        {done}
        {output ? ` · ${detail ?? fileName(output)}` : ""}
      </span>
      {output ? (
        <button type="button" className="qb-link-button" onClick={() => void revealOutput(output)}>
          {buttonText}
        </button>
      ) : null}
    </div>
  );
}
