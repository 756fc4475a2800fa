// The page's own queued task, kept current as the queue changes it.
import { useCallback, useSyncExternalStore } from "react";

import type { TaskRecord } from "../db/tasks";
import { taskQueue } from ".";

export function useQueuedTask(id: string | null): TaskRecord | null {
  const subscribe = useCallback(
    (listener: () => void) => (id ? taskQueue.subscribeTask(id, listener) : () => {}),
    [id],
  );
  return useSyncExternalStore(subscribe, () => (id ? (taskQueue.getTask(id) ?? null) : null));
}
