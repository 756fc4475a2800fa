// 任务记录: what runs and waits, what finished, and the details of one task.
import { useEffect, useMemo, useState } from "react";

import { isActiveStatus } from "../../tasks";
import { EmptyState, SearchKeyHint, ViewHeader, ViewSearch, ViewTabs } from "../ViewHeader";
import { act, defaultTaskListDeps, type TaskListDeps } from "./deps";
import { TaskDetail } from "./TaskDetail";
import { activeGroups, historyGroups, tabCounts, type TaskTab } from "./task-list";
import { ActiveGroupRow, HistoryGroup } from "./TaskRows";
import { useTaskListShape } from "./use-tasks";
import "./tasks-view.css";

export function TaskListView({
  onBack,
  initialTaskId,
  deps: given,
}: {
  onBack: () => void;
  /** The task selected on entry. */
  initialTaskId?: string;
  deps?: TaskListDeps;
}) {
  const [deps] = useState(() => given ?? defaultTaskListDeps());
  const tasks = useTaskListShape(deps.queue);
  const [tab, setTab] = useState<TaskTab>("active");
  const [query, setQuery] = useState("");
  const [selectedId, setSelectedId] = useState<string | undefined>();

  useEffect(() => {
    if (!initialTaskId) return;
    const task = deps.queue.getTask(initialTaskId);
    // A finished task is listed under 历史: opening there puts its row, and 重试, in reach.
    setTab(task && !isActiveStatus(task.status) ? "history" : "active");
    setSelectedId(initialTaskId);
  }, [initialTaskId, deps]);

  const counts = tabCounts(tasks);
  const groups = useMemo(
    () => (tab === "active" ? activeGroups(tasks) : historyGroups(tasks, query)),
    [tab, tasks, query],
  );
  const selected = selectedId ? tasks.find((t) => t.id === selectedId) : undefined;
  const batchIds = useMemo(
    () =>
      selected?.batchId ? tasks.filter((t) => t.batchId === selected.batchId).map((t) => t.id) : [],
    [selected?.batchId, tasks],
  );

  const row = { deps, selectedId, onSelect: setSelectedId };
  const searching = tab === "history" && counts.history > 0;
  let empty: [string, string] | null = null;
  if (groups.length === 0) {
    if (tab === "active") empty = ["暂无进行中的任务", "从工作台提交任务后会出现在这里"];
    else if (query.trim() && counts.history > 0)
      empty = ["没有匹配的任务", "试试更短的关键词，或清空搜索"];
    else empty = ["还没有任务历史", "完成、失败、取消的任务都会保留在历史中"];
  }

  return (
    <section className="qb-view qb-tasks-view">
      <ViewHeader
        title="任务记录"
        line={`全部任务与处理结果 · 进行中 ${counts.active}`}
        onBack={onBack}
      >
        <ViewTabs
          tabs={[
            { id: "active", label: "进行中", count: counts.active },
            { id: "history", label: "历史", count: counts.history },
          ]}
          value={tab}
          onChange={setTab}
        />
        <SearchKeyHint />
      </ViewHeader>
      <div className="qb-tasks-body">
        <div className="qb-tasks-list">
          {searching && (
            <div className="qb-view-toolbar">
              <ViewSearch value={query} onChange={setQuery} placeholder="搜索任务、文件名或错误…" />
              <button
                type="button"
                className="qb-task-button"
                onClick={() => act(() => deps.queue.clearCompleted())}
              >
                清空已完成
              </button>
            </div>
          )}
          {empty ? (
            <EmptyState title={empty[0]} hint={empty[1]} />
          ) : (
            groups.map((g) =>
              tab === "active" ? (
                <ActiveGroupRow key={g.key} group={g} {...row} />
              ) : (
                <HistoryGroup key={g.key} group={g} {...row} />
              ),
            )
          )}
        </div>
        <TaskDetail taskId={selected?.id} batchIds={batchIds} deps={deps} />
      </div>
    </section>
  );
}
