// The main window's workspace: which view is shown, the operations views and pages use, and
// files that arrive from outside (later launches, start arguments, drops on home).
import { type ReactNode, useCallback, useEffect, useMemo, useState } from "react";

import { pageSeams } from "../app/seams";
import { recentsStore } from "../recents";
import { useSettings } from "../settings/use-settings";
import { invoke, windows } from "../shell-api";
import type { DragDropEvent } from "../shell-api/window";
import { restoreTaskWorkspace, taskToolId } from "../tasks";
import { findTool, isOpenable } from "./catalogue";
import { currentViewStore } from "./current-view";
import { bindOpenPathsReceiver } from "./delivery";
import { HomeDropOverlay } from "./DropOverlay";
import { Home } from "./home/Home";
import { currentPlatform } from "./home/platform";
import { useHomeSearchShortcut } from "./home/search-shortcut";
import { routeWorkflows } from "./home/workflows";
import { WorkflowsView } from "../workflows/WorkflowsView";
import { installWorkflowSeams } from "../workflows/install";
import { pendingWorkflowStore } from "../workflows/pending";
import { setPendingDrop, setPendingText, setPendingToolHandoff } from "./handoffs";
import {
  bindNavigateHomeRequest,
  bindOpenDroppedFilesRequest,
  bindOpenSettingsRequest,
  bindOpenTasksRequest,
  bindOpenToolRequest,
  bindOpenUserRouteRequest,
  bindOpenWorkflowsRequest,
  requestOpenSettings,
} from "./navigation";
import { type DroppedRoute, NON_TOOL_VIEWS, type WorkspaceOps, type WorkspaceView } from "./ops";
import { HANDOFF_KEYS, LaterView, type ToolHandoffs, ToolPage } from "./pages";
import { PlaceholderPage } from "./PlaceholderPage";
import { RecentsView } from "./recents-view/RecentsView";
import { TaskListView } from "./tasks-view/TaskListView";
import { CoachMarks } from "../onboarding/CoachMarks";
import { HomeTour } from "../onboarding/PageTours";
import { applyFestiveDecor, useActiveFestival } from "../festive/active";
import { SettingsView } from "./settings/SettingsView";
import { PreviewPage } from "./preview/PreviewPage";
import { routeOutsidePaths } from "./routing";
import { Sidebar } from "./Sidebar";
import { createWorkflowOps } from "./workflow-ops";
import { ToolChooser } from "./ToolChooser";
import "./workspace.css";

installWorkflowSeams();

// Scripted checks raise the same settings request the mascot and the home's cards do.
const qb = (globalThis as { __qb?: Record<string, unknown> }).__qb;
if (qb) qb.openSettings = requestOpenSettings;

/** What the workspace needs from the rest of the program; tests pass their own. */
export interface WorkspaceDeps {
  platform: string;
  recordToolUse(toolId: string): void;
  converterInstalled(): Promise<boolean>;
  onDragDropEvent(handler: (e: DragDropEvent) => void): Promise<() => void>;
}

export interface WorkspaceState {
  view: WorkspaceView;
  placeholderId?: string;
  /** The task the task list selects first. */
  selectedTaskId?: string;
  handoffs: ToolHandoffs;
}

type Go = (next: Omit<WorkspaceState, "handoffs"> & { handoffs?: ToolHandoffs }) => void;

export function nextState(state: WorkspaceState, next: Parameters<Go>[0]): WorkspaceState {
  // Hand-overs are held for one view each, dropped once that view is left.
  const handoffs: ToolHandoffs = {};
  const key = HANDOFF_KEYS.get(next.view);
  const source = key && next.handoffs?.[key] ? next.handoffs : state.handoffs;
  const paths = key && source[key];
  if (key && paths) {
    handoffs[key] = paths;
    if (source.outputDir) handoffs.outputDir = source.outputDir;
  }
  return { ...next, handoffs };
}

export function createWorkspaceOps(go: Go, deps: WorkspaceDeps): WorkspaceOps {
  const openTool = (toolId: string, handoffs?: ToolHandoffs) => {
    const tool = findTool(toolId);
    if (!tool?.view || !isOpenable(tool, deps.platform)) {
      go({ view: "placeholder", placeholderId: toolId });
      return;
    }
    go({ view: tool.view, handoffs });
    deps.recordToolUse(toolId);
  };
  const home = () => {
    pendingWorkflowStore.clear();
    go({ view: "home" });
  };
  const workflows = createWorkflowOps(openTool);
  return {
    openTool: (toolId) => openTool(toolId),
    openTaskRedo(task) {
      restoreTaskWorkspace(task);
      openTool(taskToolId(task));
    },
    openTextTools(tab, text) {
      if (text.trim() !== "") setPendingText({ text, tool: tab });
      openTool(tab === "invoice" ? "text-invoice" : "text-clean");
    },
    openPlaceholder: (id) => go({ view: "placeholder", placeholderId: id }),
    openWorkflows() {
      pendingWorkflowStore.clear();
      go({ view: "workflows" });
    },
    openWorkflow: workflows.openWorkflow,
    openWorkflowDefinition: workflows.openWorkflowDefinition,
    openDroppedRoute(route: DroppedRoute) {
      if (route.mode !== "direct") return;
      const paths = [...route.paths];
      const view = findTool(route.toolId)?.view ?? "";
      const key = HANDOFF_KEYS.get(view);
      if (key) return openTool(route.toolId, { [key]: paths });
      if (view === "file.rename")
        setPendingToolHandoff({ target: "file-rename", filePaths: paths });
      else setPendingDrop({ toolId: route.toolId, paths });
      openTool(route.toolId);
    },
    openImageCompressHandoff: workflows.openImageCompressHandoff,
    openTasks: (taskId) => go({ view: "tasks", selectedTaskId: taskId }),
    openRecents: () => go({ view: "recents" }),
    openSettings: () => go({ view: "settings" }),
    openPreviewPage: () => go({ view: "easter-egg" }),
    back: home,
  };
}

function defaultDeps(): WorkspaceDeps {
  return {
    platform: currentPlatform(),
    recordToolUse(toolId) {
      recentsStore
        .recordToolUsage(toolId)
        .catch((e: unknown) => console.error("[recents] 记录工具使用失败", e));
    },
    // A converter that cannot be asked about counts as not installed.
    converterInstalled: () =>
      invoke<{ available?: boolean }>("get_markitdown_extension_status").then(
        (s) => s?.available === true,
        () => false,
      ),
    onDragDropEvent: (handler) => windows.getCurrentWindow().onDragDropEvent(handler),
  };
}

export function Workspace() {
  const deps = useMemo(defaultDeps, []);
  return <WorkspaceWith deps={deps} />;
}

export function WorkspaceWith({ deps }: { deps: WorkspaceDeps }) {
  const [state, setState] = useState<WorkspaceState>({ view: "home", handoffs: {} });
  const [choice, setChoice] = useState<Extract<DroppedRoute, { mode: "choose" }> | null>(null);
  const { behavior } = useSettings();

  const go = useCallback<Go>((next) => setState((s) => nextState(s, next)), []);
  const ops = useMemo(() => createWorkspaceOps(go, deps), [go, deps]);
  useEffect(() => {
    pageSeams.openImageCompressHandoff = ops.openImageCompressHandoff;
  }, [ops]);
  useHomeSearchShortcut(ops.back);

  useEffect(() => currentViewStore.set(state.view), [state.view]);
  const festival = useActiveFestival();
  useEffect(() => applyFestiveDecor(festival), [festival]);

  useEffect(() => {
    const unbinds = [
      bindOpenTasksRequest((taskId) => ops.openTasks(taskId)),
      bindNavigateHomeRequest(() => ops.back()),
      bindOpenWorkflowsRequest(() => ops.openWorkflows()),
      bindOpenUserRouteRequest((routeId) => ops.openWorkflow(routeId)),
      bindOpenToolRequest((toolId) => ops.openTool(toolId)),
      bindOpenDroppedFilesRequest((toolId, paths) =>
        ops.openDroppedRoute({ mode: "direct", toolId, paths }),
      ),
      bindOpenSettingsRequest(() => ops.openSettings()),
    ];
    return () => unbinds.forEach((u) => u());
  }, [ops]);

  const offer = useCallback(
    (paths: string[]) => {
      const route = routeOutsidePaths(paths, deps.platform);
      if (route.mode === "direct") ops.openDroppedRoute(route);
      else setChoice(route);
    },
    [deps.platform, ops],
  );

  useEffect(
    () =>
      bindOpenPathsReceiver((paths) => {
        ops.back();
        offer(paths);
      }),
    [ops, offer],
  );

  // AI placeholders vanish with the AI modules.
  const aiPlaceholder = state.view === "placeholder" && !!state.placeholderId?.startsWith("ai");
  useEffect(() => {
    if (aiPlaceholder && !behavior.showAiModules) ops.back();
  }, [aiPlaceholder, behavior.showAiModules, ops]);

  const chooser = choice && (
    <ToolChooser
      route={choice}
      converterInstalled={deps.converterInstalled}
      onClose={() => setChoice(null)}
      onChoose={(toolId) => {
        setChoice(null);
        ops.openDroppedRoute({ mode: "direct", toolId, paths: choice.paths });
      }}
    />
  );

  if (!NON_TOOL_VIEWS.has(state.view))
    return (
      <div className="qb-workspace qb-workspace-tool">
        <ToolPage view={state.view} ops={ops} handoffs={state.handoffs} />
        {chooser}
        <CoachMarks />
      </div>
    );

  return (
    <div className="qb-workspace">
      <Sidebar
        view={state.view}
        placeholderId={state.placeholderId}
        ops={ops}
        platform={deps.platform}
      />
      <main className="qb-workspace-view">
        <NonToolView state={state} ops={ops} platform={deps.platform} />
      </main>
      <HomeDropOverlay
        active={state.view === "home"}
        subscribe={deps.onDragDropEvent}
        onPaths={offer}
      />
      {chooser}
      <CoachMarks />
    </div>
  );
}

function NonToolView({
  state,
  ops,
  platform,
}: {
  state: WorkspaceState;
  ops: WorkspaceOps;
  platform: string;
}): ReactNode {
  if (state.view === "home")
    return (
      <>
        <Home ops={ops} platform={platform} workflowSource={routeWorkflows} />
        <HomeTour />
      </>
    );
  if (state.view === "workflows") return <WorkflowsView ops={ops} />;
  if (state.view === "tasks")
    return <TaskListView onBack={ops.back} initialTaskId={state.selectedTaskId} />;
  if (state.view === "recents") return <RecentsView onBack={ops.back} onOpenTool={ops.openTool} />;
  if (state.view === "placeholder")
    return <PlaceholderPage id={state.placeholderId ?? ""} onBack={ops.back} platform={platform} />;
  if (state.view === "settings")
    return <SettingsView onBack={ops.back} onOpenPreview={ops.openPreviewPage} />;
  if (state.view === "easter-egg") return <PreviewPage onBack={ops.openSettings} />;
  return <LaterView title={state.view} onBack={ops.back} />;
}
