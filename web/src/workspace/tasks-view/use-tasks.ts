// The queue's records, each component listening only to what it shows.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";

import type { TaskQueue, TaskRecord } from "../../tasks";

/** The tasks of `ids`, re-rendered when one of them changes (progress included). */
export function useTasksOf(queue: TaskQueue, ids: readonly string[]): TaskRecord[] {
  const key = ids.join("\0");
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const subscribe = useCallback((l: () => void) => queue.subscribeTasks(ids, l), [queue, key]);
  return useSyncExternalStore(subscribe, () => queue.getTasksByIds(ids));
}

/** The whole list, re-read only when a task comes, goes or changes status. */
export function useTaskListShape(queue: TaskQueue): readonly TaskRecord[] {
  const [tasks, setTasks] = useState(() => queue.getTasks());
  useEffect(() => {
    setTasks(queue.getTasks());
    return queue.subscribeStructural(() => setTasks(queue.getTasks()));
  }, [queue]);
  return tasks;
}

/** The time now, renewed every second while `ticking`. */
export function useNow(ticking: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}
