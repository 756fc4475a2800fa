// What every runner does alike: steps that stop at a cancellation, and the first input.
import type { RunnerContext, RunnerResult, TaskRunner } from "./queue";

export const MISSING_INPUT_MESSAGE = "缺少输入文件";

// Thrown at a step once the task's cancellation was asked for; the wrapper turns it into {}.
class Canceled extends Error {}

export type Step = (percent: number, text: string) => void;

// The queue fails a task whose runner threw, even after a cancel: a cancelled run returns {}.
export function cancellable(
  run: (ctx: RunnerContext, step: Step) => Promise<RunnerResult>,
): TaskRunner {
  return async (ctx) => {
    const step: Step = (percent, text) => {
      if (ctx.isCanceled()) throw new Canceled();
      ctx.onProgress(percent, text);
    };
    try {
      return await run(ctx, step);
    } catch (e) {
      if (e instanceof Canceled || ctx.isCanceled()) return {};
      throw e;
    }
  };
}

export function firstInput(ctx: RunnerContext): string {
  const input = ctx.task.inputs[0];
  if (!input) throw new Error(MISSING_INPUT_MESSAGE);
  return input;
}
