// Which tasks the task list shows, in which groups and order.
import type { TaskRecord } from "../../db/tasks";
import { isActiveStatus, kindInfo, taskKindLabel } from "../../tasks/kinds";

export type TaskTab = "active" | "history";

export interface TaskGroup {
  /** The batch id, or the task's own id for a task without a batch. */
  key: string;
  batchId?: string;
  ids: string[];
}

function groupByBatch(tasks: readonly TaskRecord[]): { group: TaskGroup; tasks: TaskRecord[] }[] {
  const byKey = new Map<string, { group: TaskGroup; tasks: TaskRecord[] }>();
  for (const t of tasks) {
    const key = t.batchId ? `b:${t.batchId}` : `t:${t.id}`;
    let entry = byKey.get(key);
    if (!entry) {
      entry = { group: { key, batchId: t.batchId, ids: [] }, tasks: [] };
      byKey.set(key, entry);
    }
    entry.group.ids.push(t.id);
    entry.tasks.push(t);
  }
  return [...byKey.values()];
}

/** Running groups first, then in the order they will run (oldest first). */
export function activeGroups(tasks: readonly TaskRecord[]): TaskGroup[] {
  const entries = groupByBatch(tasks.filter((t) => isActiveStatus(t.status)));
  const running = (ts: TaskRecord[]) => ts.some((t) => t.status === "running");
  const oldest = (ts: TaskRecord[]) => Math.min(...ts.map((t) => t.createdAt));
  entries.sort(
    (a, b) =>
      Number(running(b.tasks)) - Number(running(a.tasks)) || oldest(a.tasks) - oldest(b.tasks),
  );
  return entries.map((e) => e.group);
}

/** Finished tasks matching `query`, in groups ordered by their newest finish. */
export function historyGroups(tasks: readonly TaskRecord[], query: string): TaskGroup[] {
  const q = query.trim().toLowerCase();
  const shown = tasks.filter((t) => !isActiveStatus(t.status) && (!q || matchesTask(t, q)));
  const entries = groupByBatch(shown);
  const latest = (ts: TaskRecord[]) => Math.max(...ts.map((t) => t.finishedAt ?? t.createdAt));
  const keyed = entries.map((e) => ({ e, at: latest(e.tasks) }));
  keyed.sort((a, b) => b.at - a.at);
  return keyed.map((k) => k.e.group);
}

/** `q` lower-cased and trimmed. */
export function matchesTask(task: TaskRecord, q: string): boolean {
  const fields = [
    task.title,
    task.error ?? "",
    task.output ?? "",
    kindInfo(task.kind)?.label ?? task.kind,
    taskKindLabel(task),
    ...task.inputs,
  ];
  return fields.some((f) => f.toLowerCase().includes(q));
}

export function tabCounts(tasks: readonly TaskRecord[]): Record<TaskTab, number> {
  const active = tasks.filter((t) => isActiveStatus(t.status)).length;
  return { active, history: tasks.length - active };
}

/** The task a group stands for when selected: its running task, else its first. */
export function groupSelection(tasks: readonly TaskRecord[]): TaskRecord | undefined {
  return tasks.find((t) => t.status === "running") ?? tasks[0];
}

/** The title without its kind-label prefix ("PDF 压缩 · a.pdf" → "a.pdf"). */
export function titleDetail(task: TaskRecord): string {
  const label = taskKindLabel(task);
  for (const prefix of [label, kindInfo(task.kind)?.label ?? ""]) {
    if (prefix && task.title.startsWith(prefix)) {
      const rest = task.title.slice(prefix.length).replace(/^[\s·:：-]+/, "");
      if (rest) return rest;
    }
  }
  return task.title;
}
