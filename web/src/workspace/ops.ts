// What the workspace shows and the operations it hands to its views and pages.
import type { ImageCompressHandoff } from "../app/seams";
import type { TaskRecord } from "../tasks";
import type { WorkflowDefinition } from "../workflows/definitions";

/** "home", "tasks", "recents", "workflows", "settings", "easter-egg", "placeholder", or a tool view. */
export type WorkspaceView = string;

export const NON_TOOL_VIEWS: ReadonlySet<string> = new Set([
  "home",
  "tasks",
  "recents",
  "workflows",
  "settings",
  "easter-egg",
  "placeholder",
]);

/** One way of handling files that arrived from outside. */
export interface RouteCandidate {
  actionId: string;
  label: string;
  toolId: string;
  needsExtension?: "markitdown";
}

export type DroppedRoute =
  | { mode: "direct"; toolId: string; paths: string[] }
  | { mode: "choose"; candidates: RouteCandidate[]; paths: string[] };

export interface WorkspaceOps {
  openTool(toolId: string): void;
  openTaskRedo(task: TaskRecord): void;
  openTextTools(tab: "clean" | "invoice", text: string): void;
  openPlaceholder(id: string): void;
  openWorkflows(): void;
  /** A built-in workflow or a user route, by id. */
  openWorkflow(id: string): void;
  openWorkflowDefinition(definition: WorkflowDefinition): void;
  openDroppedRoute(route: DroppedRoute): void;
  /** A finished compression's results go on to another tool. */
  openImageCompressHandoff(handoff: ImageCompressHandoff): void;
  openTasks(taskId?: string): void;
  openRecents(): void;
  openSettings(): void;
  /** The hidden preview page behind the settings' version line. */
  openPreviewPage(): void;
  back(): void;
}
