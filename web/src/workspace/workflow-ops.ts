// Starting a workflow, and carrying a compression's results on to the next tool.
import type { ImageCompressHandoff } from "../app/seams";
import { handoffToolId, type WorkflowDefinition } from "../workflows/definitions";
import { pendingWorkflowStore, workflowById } from "../workflows/pending";
import { setPendingToolHandoff } from "./handoffs";
import type { ToolHandoffs } from "./pages";

type OpenTool = (toolId: string, handoffs?: ToolHandoffs) => void;

export function createWorkflowOps(openTool: OpenTool) {
  const openWorkflowDefinition = (def: WorkflowDefinition) => {
    pendingWorkflowStore.set(def);
    openTool(def.toolId);
  };
  return {
    /** A built-in id or a user route id; anything that does not resolve starts nothing. */
    openWorkflow(id: string) {
      const def = workflowById(id);
      if (def) openWorkflowDefinition(def);
      else console.warn(`[workflows] 未知工作流: ${id}`);
    },
    openWorkflowDefinition,
    openImageCompressHandoff(handoff: ImageCompressHandoff) {
      const paths = [...handoff.compressOutputPaths];
      const toolId = handoffToolId(handoff.target);
      const outputDir = handoff.outputDir;
      if (toolId === "image-ocr") return openTool(toolId, { ocr: paths });
      if (handoff.fromWorkflow) {
        if (toolId === "image-to-pdf") return openTool(toolId, { pdfImages: paths, outputDir });
        if (toolId === "markdown-doc") return openTool(toolId, { markdown: paths, outputDir });
      }
      const target = toolId === "image-to-pdf" ? toolId : "file-rename";
      setPendingToolHandoff({
        target,
        filePaths: paths,
        ...(outputDir && { outputDir }),
        ...(handoff.renameRulePatch && { renameRulePatch: { ...handoff.renameRulePatch } }),
        fromWorkflow: false,
      });
      openTool(target);
    },
  };
}
