// The workspace's current view, readable outside the workspace (the mascot idles only on home).
import type { WorkspaceView } from "./ops";

export interface CurrentView {
  view: WorkspaceView;
  /** Whether a tool view is shown; the one-time hints wait for it. */
  toolViewShown: boolean;
}

// Views that are not a tool's page for the hints, the Markdown editor included.
const NOT_TOOL_VIEWS = new Set([
  "home",
  "settings",
  "easter-egg",
  "doc.markdown",
  "tasks",
  "recents",
  "workflows",
]);

export const isToolViewShown = (view: WorkspaceView): boolean => !NOT_TOOL_VIEWS.has(view);

let current: CurrentView = { view: "home", toolViewShown: false };
const listeners = new Set<() => void>();

export const currentViewStore = {
  get: (): CurrentView => current,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  set(view: WorkspaceView): void {
    if (view === current.view) return;
    current = { view, toolViewShown: isToolViewShown(view) };
    for (const l of [...listeners]) l();
  },
};
