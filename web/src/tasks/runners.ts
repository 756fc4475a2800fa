// The runners of the main window, one per task kind. Each tool module adds its runner here; the
// boot registers them all on the queue once.
import type { TaskKind } from "./kinds";
import type { TaskQueue, TaskRunner } from "./queue";

export const TASK_RUNNERS: Partial<Record<TaskKind, TaskRunner>> = {};

const registered = new WeakSet<TaskQueue>();

export function registerTaskRunners(
  queue: TaskQueue,
  runners: Partial<Record<string, TaskRunner>> = TASK_RUNNERS,
): void {
  if (registered.has(queue)) return;
  registered.add(queue);
  for (const [kind, runner] of Object.entries(runners))
    if (runner) queue.registerRunner(kind, runner);
}
