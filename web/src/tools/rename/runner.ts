// The runner of `file.rename`: the queued plans one by one; the first error stops the batch and
// the renames already done stay done.
import type { TaskRunner } from "../../tasks/queue";
import { cancellable } from "../../tasks/runner-steps";
import {
  invalidNameMessage,
  isRenameMode,
  isValidNewName,
  MODE_UNAVAILABLE,
  type RenamePlan,
  splitPath,
} from "./plan";

export type RenameFile = (from: string, to: string) => Promise<string>;

function plansOf(value: unknown): RenamePlan[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (p): p is RenamePlan =>
      p !== null &&
      typeof p === "object" &&
      typeof p.from === "string" &&
      typeof p.to === "string" &&
      typeof p.newName === "string",
  );
}

// A stored plan is checked again: it must keep the file in its own folder.
function staysInFolder(plan: RenamePlan): boolean {
  const to = splitPath(plan.to);
  return to.folder === splitPath(plan.from).folder && isValidNewName(to.name);
}

export function createRenameRunner(renameFile: RenameFile): TaskRunner {
  return cancellable(async (ctx, step) => {
    const mode = ctx.task.params.renameMode ?? "simple";
    if (!isRenameMode(mode)) throw new Error(MODE_UNAVAILABLE);
    const plans = plansOf(ctx.task.params.plans);
    const n = plans.length;
    for (const [index, plan] of plans.entries()) {
      if (ctx.isCanceled()) return {};
      if (plan.from === plan.to) continue;
      if (!staysInFolder(plan)) throw new Error(invalidNameMessage(splitPath(plan.to).name));
      const i = index + 1;
      step(Math.round((i / n) * 95), `重命名 (${i}/${n})…`);
      await renameFile(plan.from, plan.to);
    }
    const first = plans.find((p) => p.from !== p.to) ?? plans[0];
    return { output: first ? splitPath(first.from).folder : "" };
  });
}
