// Fills the tool pages' workflow seams from the pending workflow.
import { createElement } from "react";

import { pageSeams, type WorkflowPageSetup } from "../app/seams";
import { pendingWorkflowStore, registerPendingWorkflowPresets } from "./pending";
import {
  compressHandoffActions,
  ocrHandoffActions,
  textCleanHandoffActions,
  workflowAppliesTo,
} from "./steps";
import { WorkflowBanner } from "./WorkflowBanner";

/** What the pending workflow asks of `toolId`'s page; undefined when none applies there. */
export function workflowPageSetup(toolId: string): WorkflowPageSetup | undefined {
  const def = pendingWorkflowStore.get();
  if (!def || !workflowAppliesTo(def, toolId)) return undefined;
  switch (toolId) {
    case "image-compress":
      return {
        compressLevel: def.imageCompress?.defaultLevel,
        doneHint: def.imageCompress?.doneHint,
        handoffs: compressHandoffActions(def),
      };
    case "pdf-compress":
      return { compressLevel: def.pdfCompress?.defaultLevel };
    case "image-cleanup":
      return { cleanupMode: def.imageCleanup?.defaultMode };
    case "image-ocr":
    case "pdf-extract":
      return nextSteps(ocrHandoffActions(def), def.ocr?.doneHint);
    case "text-clean":
      return nextSteps(textCleanHandoffActions(def), def.textClean?.doneHint);
    default:
      return {};
  }
}

function nextSteps(
  handoffs: NonNullable<WorkflowPageSetup["handoffs"]>,
  doneHint: string | undefined,
): WorkflowPageSetup {
  return { ...(handoffs.length > 0 && { handoffs }), ...(doneHint && { doneHint }) };
}

export function installWorkflowSeams(): void {
  registerPendingWorkflowPresets();
  pageSeams.renderWorkflowBanner = (props) => createElement(WorkflowBanner, props);
  pageSeams.workflowPageSetup = workflowPageSetup;
}
