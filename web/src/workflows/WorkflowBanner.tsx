// The strip a tool page shows while a workflow is pending: where the user is on the route, what
// was handed over, and the way out.
import { ArrowRight, Check, Route, X } from "lucide-react";
import { useSyncExternalStore } from "react";

import type { WorkflowBannerProps } from "../app/seams";
import type { WorkflowDefinition } from "./definitions";
import { pendingWorkflowStore } from "./pending";
import { activeStepOf, workflowAppliesTo } from "./steps";
import "./workflows.css";

/** The line under the title: what was done, else what to do, else what the route is for. */
export function bannerHint(def: WorkflowDefinition, toolId: string, done: boolean): string {
  if (done) {
    const doneHint = doneHintFor(def, toolId);
    if (doneHint) return doneHint;
  }
  return entryHintFor(def, toolId) || def.summary;
}

function doneHintFor(def: WorkflowDefinition, toolId: string): string | undefined {
  if (toolId === "image-compress") return def.imageCompress?.doneHint;
  if (toolId === "image-ocr" || toolId === "pdf-extract") return def.ocr?.doneHint;
  if (toolId === "text-clean") return def.textClean?.doneHint;
  if (toolId === "image-cleanup" && def.toolId === "image-cleanup")
    return def.imageCleanup?.defaultMode === "aiErase"
      ? "抹好了。打开输出目录，把净图发出去就行。"
      : "弄好了。打开输出目录，把净图发出去就行。";
  return undefined;
}

function entryHintFor(def: WorkflowDefinition, toolId: string): string | undefined {
  if (toolId === "image-compress") return def.imageCompress?.entryHint;
  if (toolId === "image-cleanup") return def.imageCleanup?.entryHint;
  return undefined;
}

export type StepMark = "completed" | "current" | "pending";

export function stepMarks(active: number, done: boolean, count = 3): StepMark[] {
  const allDone = done && active === count - 1;
  return Array.from({ length: count }, (_, i) =>
    allDone || i < active ? "completed" : i === active ? "current" : "pending",
  );
}

export function WorkflowBanner(props: WorkflowBannerProps) {
  const def = useSyncExternalStore(pendingWorkflowStore.subscribe, pendingWorkflowStore.get);
  if (!def || !workflowAppliesTo(def, props.toolId)) return null;
  const active = activeStepOf(def, props.toolId, props.hasInput, props.taskDone);
  const handoff = props.handoff;
  return (
    <section className="qb-workflow-banner" aria-label="航线进行中">
      <div className="qb-workflow-banner__head">
        <Route size={15} aria-hidden="true" />
        <span className="qb-workflow-banner__label">航线进行中</span>
        <span className="qb-workflow-tag">{def.roleLabel}</span>
        <strong className="qb-workflow-banner__title">{def.title}</strong>
        <button
          type="button"
          className="qb-workflow-banner__close"
          title="退出航线引导"
          aria-label="退出航线引导"
          onClick={() => pendingWorkflowStore.clear()}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      {handoff ? (
        <p className="qb-workflow-banner__line">
          <span>{handoff.message}</span>
          <span className="qb-workflow-banner__detail">{handoff.detail}</span>
          <button type="button" className="qb-workflow-banner__link" onClick={handoff.onRemove}>
            移除
          </button>
        </p>
      ) : (
        <p className="qb-workflow-banner__line">{bannerHint(def, props.toolId, props.taskDone)}</p>
      )}
      {active === null ? (
        <p className="qb-workflow-banner__steps-plain">{def.steps.join(" → ")}</p>
      ) : (
        <ol className="qb-workflow-banner__steps">
          {stepMarks(active, props.taskDone).map((mark, i) => (
            <li key={i} data-state={mark} aria-current={mark === "current" ? "step" : undefined}>
              {i > 0 && <ArrowRight size={12} aria-hidden="true" />}
              <span className="qb-workflow-step">
                {mark === "completed" && <Check size={12} aria-hidden="true" />}
                {def.steps[i]}
              </span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
