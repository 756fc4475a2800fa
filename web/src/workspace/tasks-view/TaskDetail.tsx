// The right-hand panel: everything about the selected task and what can be done with it.
import type { ReactNode } from "react";

import { baseName } from "../../output/paths";
import {
  isActiveStatus,
  remainingText,
  STATUS_LABELS,
  taskKindLabel,
  type TaskRecord,
} from "../../tasks";
import { resultSummary } from "../../tools/summary";
import { elapsedText, localDateTime, relativeTime } from "../time-texts";
import { act, type TaskListDeps } from "./deps";
import { outputActions } from "./TaskRows";
import { useNow, useTasksOf } from "./use-tasks";

const DETAIL_OUTPUT = { file: "打开文件", folder: "打开输出目录", reveal: "定位" };

function Block({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="qb-task-detail-block">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="qb-task-detail-field">
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}

export function TaskDetail({
  taskId,
  batchIds,
  deps,
}: {
  taskId?: string;
  /** Every task of the selected task's batch, itself included; empty without a batch. */
  batchIds: readonly string[];
  deps: TaskListDeps;
}) {
  const [task] = useTasksOf(deps.queue, taskId ? [taskId] : []);
  const batch = useTasksOf(deps.queue, batchIds);
  const running = task?.status === "running";
  const now = useNow(running);
  if (!task)
    return (
      <aside className="qb-task-detail is-empty">
        <p>选择一个任务查看详情</p>
      </aside>
    );

  const several = batch.length > 1;
  const active = isActiveStatus(task.status);
  const batchActive = batch.filter((t) => isActiveStatus(t.status)).length;
  const batchAgain = batch.filter((t) => t.status === "failed" || t.status === "canceled").length;
  const buttons: { label: string; run: () => Promise<unknown> }[] = [];
  if (several && batchActive > 0)
    buttons.push({
      label: `取消同批（${batchActive}）`,
      run: () => deps.cancelBatch(task.batchId!),
    });
  else if (active) {
    if (task.status === "queued")
      buttons.push({ label: "优先处理", run: () => deps.queue.prioritize(task.id) });
    buttons.push({ label: "取消任务", run: () => deps.cancelTask(task.id) });
  }
  if (several && batchAgain > 0)
    buttons.push({ label: `重试同批（${batchAgain}）`, run: () => deps.retryBatch(task.batchId!) });
  else if (!several && (task.status === "failed" || task.status === "canceled"))
    buttons.push({ label: "重试", run: () => deps.queue.retry(task.id) });
  for (const a of outputActions(task, DETAIL_OUTPUT))
    buttons.push({ label: a.label, run: () => a.run(deps) });
  if (!active) buttons.push({ label: "删除", run: () => deps.queue.remove(task.id) });

  const summary = task.status === "done" ? resultSummary(task) : undefined;
  const estimate = running ? remainingText(deps.queue.getRemainingSeconds(task.id)) : "";
  return (
    <aside className="qb-task-detail" aria-label="任务详情">
      <header>
        <h2>{task.title}</h2>
        <p>
          {STATUS_LABELS[task.status]} · {taskKindLabel(task)}
          {several && ` · 同批 ${batch.length} 份`}
        </p>
      </header>
      <Block title="操作">
        <div className="qb-task-detail-actions">
          {buttons.map((b) => (
            <button
              key={b.label}
              type="button"
              className="qb-task-button"
              onClick={() => act(b.run)}
            >
              {b.label}
            </button>
          ))}
        </div>
      </Block>
      {running && (
        <Block title="进度">
          <Field label="当前">{task.current || "处理中"}</Field>
          <Field label="进度">{task.progress}%</Field>
          <Field label="已耗时">{elapsedText(task.startedAt, now)}</Field>
          <Field label="预计">{estimate || "—"}</Field>
        </Block>
      )}
      {summary && (
        <Block title="结果">
          <p>{summary}</p>
        </Block>
      )}
      {task.error && (
        <Block title="错误">
          <p className="qb-task-error">{task.error}</p>
        </Block>
      )}
      {task.inputs.length > 0 && (
        <Block title="输入">
          <ul className="qb-task-detail-inputs">
            {task.inputs.map((p, i) => (
              <li key={`${i}:${p}`} title={p}>
                {baseName(p)}
              </li>
            ))}
          </ul>
        </Block>
      )}
      {task.output && (
        <Block title="输出">
          <p className="qb-task-detail-path">{task.output}</p>
        </Block>
      )}
      <Block title="时间">
        <Field label="创建">{localDateTime(task.createdAt)}</Field>
        {task.startedAt !== undefined && (
          <Field label="开始">{localDateTime(task.startedAt)}</Field>
        )}
        {task.finishedAt !== undefined && (
          <Field label="结束">{localDateTime(task.finishedAt)}</Field>
        )}
        <Field label="距今">{relativeTime(task.finishedAt ?? task.createdAt, now)}</Field>
      </Block>
    </aside>
  );
}
