// Where a workflow applies, which of its steps a tool page is at, and what it offers next.
import { handoffToolId, type WorkflowDefinition } from "./definitions";

const INVOICE_TOOLS = new Set(["text-invoice", "text-clean", "image-ocr", "pdf-extract"]);

export function workflowAppliesTo(def: WorkflowDefinition, toolId: string): boolean {
  if (def.toolId === toolId) return true;
  const target = def.imageCompress?.primaryHandoff;
  if (target && handoffToolId(target) === toolId) return true;
  return def.id === "finance-invoice" && INVOICE_TOOLS.has(toolId);
}

const GUIDED_COMPRESS = new Set([
  "ecommerce-listing",
  "scan-ocr-prep",
  "ecommerce-layout",
  "office-layout",
  "operation-media-layout",
]);

// The one-tool workflows, each on its own tool.
const SINGLE_STEP: Readonly<Record<string, string>> = {
  "office-send-images": "image-compress",
  "admin-merge": "pdf-merge",
  "devops-report-merge": "pdf-merge",
  "office-compress": "pdf-compress",
  "finance-watermark": "pdf-watermark",
  "devops-change-watermark": "pdf-watermark",
  "operation-clear-badge": "image-cleanup",
  "operation-clear-badge-smart": "image-cleanup",
  "dev-screenshot-clean": "image-cleanup",
  "dev-readme-images": "image-compress",
};

const progress = (hasFiles: boolean, done: boolean) => (done ? 2 : hasFiles ? 1 : 0);

/** The banner's current step (0-based) on `toolId`; null where the steps carry no marks. */
export function activeStepOf(
  def: WorkflowDefinition,
  toolId: string,
  hasFiles: boolean,
  done: boolean,
): number | null {
  if (SINGLE_STEP[def.id] === toolId) return progress(hasFiles, done);
  if (GUIDED_COMPRESS.has(def.id)) {
    if (toolId === "image-compress") return hasFiles ? 1 : 0;
    const target = def.imageCompress?.primaryHandoff;
    if (target && handoffToolId(target) === toolId) return 2;
  }
  if (def.id === "finance-invoice") {
    if (toolId === "image-ocr" || toolId === "pdf-extract") return progress(hasFiles, done);
    if (toolId === "text-clean" || toolId === "text-invoice") return 2;
  }
  return null;
}

export const activeStep = (
  def: WorkflowDefinition,
  toolId: string,
  hasFiles: boolean,
  done: boolean,
): number => activeStepOf(def, toolId, hasFiles, done) ?? 0;

export interface HandoffAction {
  /** The hand-over target: "pdf-img2pdf", "image-ocr", "doc-layout", "text-invoice", … */
  target: string;
  label: string;
  /** Offered by the workflow, not by the page's own defaults. */
  fromWorkflow: boolean;
}

const COMPRESS_TARGET_LABELS: Readonly<Record<string, string>> = {
  "pdf-img2pdf": "转 PDF",
  "image-ocr": "去 OCR",
  "doc-layout": "图文排版",
};

/** What a finished compression offers. */
export function compressHandoffActions(def: WorkflowDefinition | undefined): HandoffAction[] {
  const section = def?.imageCompress;
  if (section?.handoffMode === "none") return [];
  const target = section?.primaryHandoff;
  if (target && COMPRESS_TARGET_LABELS[target])
    return [
      {
        target,
        label: section.primaryHandoffLabel || COMPRESS_TARGET_LABELS[target],
        fromWorkflow: true,
      },
    ];
  return [
    { target: "pdf-img2pdf", label: "转 PDF", fromWorkflow: false },
    { target: "file-rename", label: "批量重命名", fromWorkflow: false },
  ];
}

const TEXT_TARGET_LABELS: Readonly<Record<string, string>> = {
  "text-invoice": "发票提取",
  "text-clean": "文本整理",
};

function textAction(
  section: WorkflowDefinition["ocr"],
  allowed: readonly string[],
): HandoffAction[] {
  const target = section?.primaryHandoff;
  if (!target || !allowed.includes(target)) return [];
  const label = section.primaryHandoffLabel || TEXT_TARGET_LABELS[target];
  return [{ target, label, fromWorkflow: true }];
}

/** What a finished recognition offers. */
export const ocrHandoffActions = (def: WorkflowDefinition | undefined): HandoffAction[] =>
  textAction(def?.ocr, ["text-invoice", "text-clean"]);

/** What finished text cleaning offers. */
export const textCleanHandoffActions = (def: WorkflowDefinition | undefined): HandoffAction[] =>
  textAction(def?.textClean, ["text-invoice"]);
