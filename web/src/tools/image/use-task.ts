// The live record of one queued task, for the page that queued it.
import { useCallback, useSyncExternalStore } from "react";

import { type TaskRecord, taskQueue } from "../../tasks";

export function useTaskRecord(id: string | null): TaskRecord | undefined {
  const subscribe = useCallback(
    (changed: () => void) => (id ? taskQueue.subscribeTask(id, changed) : () => {}),
    [id],
  );
  return useSyncExternalStore(subscribe, () => (id ? taskQueue.getTask(id) : undefined));
}
