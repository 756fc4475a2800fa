// The rows of the task list: one per active batch or task, one per finished task in history.
import { CircleCheck, CircleSlash, CircleX, Loader2 } from "lucide-react";
import type { ReactNode } from "react";

import { kindIcon } from "../../kit/layout/kind-icons";
import { ProgressBar } from "../../kit/controls/ProgressBar";
import { baseName } from "../../output/paths";
import {
  batchTaskProgress,
  isActiveStatus,
  kindInfo,
  outputIsFolder,
  remainingText,
  taskKindLabel,
  type TaskRecord,
} from "../../tasks";
import { resultSummary } from "../../tools/summary";
import { elapsedText, relativeTime } from "../time-texts";
import { act, type TaskListDeps } from "./deps";
import type { TaskGroup } from "./task-list";
import { useNow, useTasksOf } from "./use-tasks";

const kindLabel = (t: TaskRecord) => kindInfo(t.kind)?.label ?? t.kind;

function KindIcon({ kind }: { kind: string }) {
  const Icon = kindIcon(kind);
  return <Icon size={18} aria-hidden="true" className="qb-task-kind-icon" />;
}

function Button({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      className="qb-task-button"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}

/** A selectable row; `id` marks it for scripted checks. */
function RowFrame({
  selected,
  onSelect,
  mark,
  children,
}: {
  selected: boolean;
  onSelect: () => void;
  mark: Record<string, string | undefined>;
  children: ReactNode;
}) {
  return (
    <div
      className="qb-task-row"
      role="button"
      tabIndex={0}
      aria-selected={selected}
      onClick={onSelect}
      onKeyDown={(e) => {
        if (e.key === "Enter" && e.target === e.currentTarget) onSelect();
      }}
      {...mark}
    >
      {children}
    </div>
  );
}

interface RowProps {
  deps: TaskListDeps;
  selectedId?: string;
  onSelect: (id: string) => void;
}

export function ActiveGroupRow({ group, ...row }: { group: TaskGroup } & RowProps) {
  const tasks = useTasksOf(row.deps.queue, group.ids);
  if (tasks.length === 0) return null;
  if (tasks.length === 1) return <ActiveTaskRow task={tasks[0]} {...row} />;
  return <ActiveBatchRow tasks={tasks} batchId={group.batchId!} {...row} />;
}

function ActiveBatchRow({
  tasks,
  batchId,
  deps,
  selectedId,
  onSelect,
}: { tasks: TaskRecord[]; batchId: string } & RowProps) {
  const rep = batchTaskProgress(tasks)!;
  const running = tasks.find((t) => t.status === "running");
  const select = running ?? tasks[0];
  const left = tasks.filter((t) => isActiveStatus(t.status)).length;
  const estimate = running ? remainingText(deps.queue.getRemainingSeconds(running.id)) : "";
  const selected = tasks.some((t) => t.id === selectedId);
  return (
    <RowFrame
      selected={selected}
      onSelect={() => onSelect(select.id)}
      mark={{ "data-batch-id": batchId }}
    >
      <KindIcon kind={rep.kind} />
      <div className="qb-task-main">
        <div className="qb-task-title">
          批量 · {kindLabel(rep)}（{tasks.length} 份）
        </div>
        <div className="qb-task-line">
          {running ? (
            <>
              <Loader2 size={12} className="qb-view-spin" aria-hidden="true" />
              <span>{rep.current}</span>
              {estimate && <span className="qb-task-muted">{estimate}</span>}
            </>
          ) : (
            <span>排着队 · 还剩 {left} 份</span>
          )}
        </div>
        <ProgressBar value={rep.progress} size="sm" ariaLabel={`批量进度 ${rep.progress}%`} />
      </div>
      <div className="qb-task-actions">
        <Button onClick={() => act(() => deps.cancelBatch(batchId))}>取消全部</Button>
      </div>
    </RowFrame>
  );
}

function ActiveTaskRow({ task, deps, selectedId, onSelect }: { task: TaskRecord } & RowProps) {
  const running = task.status === "running";
  const now = useNow(running);
  const estimate = running ? remainingText(deps.queue.getRemainingSeconds(task.id)) : "";
  return (
    <RowFrame
      selected={task.id === selectedId}
      onSelect={() => onSelect(task.id)}
      mark={{ "data-task-id": task.id }}
    >
      <KindIcon kind={task.kind} />
      <div className="qb-task-main">
        <div className="qb-task-title">{task.title}</div>
        <div className="qb-task-line">
          {running ? (
            <>
              <Loader2 size={12} className="qb-view-spin" aria-hidden="true" />
              <span>{task.current || "处理中"}</span>
              <span className="qb-task-muted">{elapsedText(task.startedAt, now)}</span>
              {estimate && <span className="qb-task-muted">{estimate}</span>}
            </>
          ) : (
            <span>队列中 · {kindLabel(task)}</span>
          )}
        </div>
        <ProgressBar
          value={running ? task.progress : 0}
          size="sm"
          ariaLabel={`进度 ${running ? task.progress : 0}%`}
        />
      </div>
      <div className="qb-task-actions">
        {task.status === "queued" && (
          <Button onClick={() => act(() => deps.queue.prioritize(task.id))}>优先</Button>
        )}
        <Button onClick={() => act(() => deps.cancelTask(task.id))}>取消</Button>
      </div>
    </RowFrame>
  );
}

export function HistoryGroup({ group, ...row }: { group: TaskGroup } & RowProps) {
  const tasks = useTasksOf(row.deps.queue, group.ids);
  if (tasks.length === 0) return null;
  const rows = tasks.map((t) => <HistoryRow key={t.id} task={t} {...row} />);
  if (tasks.length === 1) return rows[0];
  return (
    <section className="qb-task-group" data-batch-id={group.batchId}>
      <h3 className="qb-task-group-title">
        批量提交 · {tasks.length} 份 · {taskKindLabel(tasks[0])}
      </h3>
      {rows}
    </section>
  );
}

export function StatusIcon({ status }: { status: TaskRecord["status"] }) {
  if (status === "done")
    return <CircleCheck size={16} className="qb-task-status is-done" aria-label="办好了" />;
  if (status === "failed")
    return <CircleX size={16} className="qb-task-status is-failed" aria-label="没成" />;
  return <CircleSlash size={16} className="qb-task-status is-canceled" aria-label="取消了" />;
}

/** Open and reveal buttons of a finished task's output, by what the output is. */
export function outputActions(
  task: TaskRecord,
  labels: { file: string; folder: string; reveal: string },
): { label: string; run: (deps: TaskListDeps) => Promise<unknown> }[] {
  const output = task.output;
  if (!output) return [];
  if (outputIsFolder(task)) return [{ label: labels.folder, run: (d) => d.openPath(output) }];
  return [
    { label: labels.file, run: (d) => d.openPath(output) },
    { label: labels.reveal, run: (d) => d.revealPath(output) },
  ];
}

const HISTORY_OUTPUT = { file: "打开输出文件", folder: "打开输出目录", reveal: "打开所在目录" };

function HistoryRow({ task, deps, selectedId, onSelect }: { task: TaskRecord } & RowProps) {
  const retryable = task.status === "failed" || task.status === "canceled";
  const detail =
    task.status === "failed" && task.error ? (
      <span className="qb-task-error">{task.error}</span>
    ) : (
      <span>{resultSummary(task) ?? taskKindLabel(task)}</span>
    );
  return (
    <RowFrame
      selected={task.id === selectedId}
      onSelect={() => onSelect(task.id)}
      mark={{ "data-task-id": task.id }}
    >
      <StatusIcon status={task.status} />
      <KindIcon kind={task.kind} />
      <div className="qb-task-main">
        <div className="qb-task-title">
          {task.title}
          {task.kind === "image.cleanup" && task.params?.mode === "aiErase" && (
            <span className="qb-task-tag">智能抹掉</span>
          )}
        </div>
        <div className="qb-task-line">
          {detail}
          <span className="qb-task-muted">
            {" · "}
            {relativeTime(task.finishedAt ?? task.createdAt)}
          </span>
        </div>
        {task.output && <div className="qb-task-output">{baseName(task.output)}</div>}
      </div>
      <div className="qb-task-actions">
        {outputActions(task, HISTORY_OUTPUT).map((a) => (
          <Button key={a.label} onClick={() => act(() => a.run(deps))}>
            {a.label}
          </Button>
        ))}
        {retryable && <Button onClick={() => act(() => deps.queue.retry(task.id))}>重试</Button>}
        <Button onClick={() => act(() => deps.queue.remove(task.id))}>删除</Button>
      </div>
    </RowFrame>
  );
}
