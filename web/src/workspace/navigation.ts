// Process-wide navigation requests. Any module may raise one; the workspace binds each once.
// A request raised while nothing is bound goes nowhere, as a click on a closed window would.
type Unbind = () => void;

function signal<A extends unknown[]>() {
  const listeners = new Set<(...args: A) => void>();
  return {
    request(...args: A): void {
      for (const l of [...listeners]) l(...args);
    },
    bind(listener: (...args: A) => void): Unbind {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

const openTasks = signal<[taskId?: string]>();
const navigateHome = signal<[]>();
const openWorkflows = signal<[]>();
const openUserRoute = signal<[routeId: string]>();
const openTool = signal<[toolId: string]>();
const openDroppedFiles = signal<[toolId: string, paths: string[]]>();
const checkForUpdates = signal<[]>();
const openSettings = signal<[]>();

export const requestOpenTasks = openTasks.request;
export const bindOpenTasksRequest = openTasks.bind;
export const requestNavigateHome = navigateHome.request;
export const bindNavigateHomeRequest = navigateHome.bind;
export const requestOpenWorkflows = openWorkflows.request;
export const bindOpenWorkflowsRequest = openWorkflows.bind;
export const requestOpenUserRoute = openUserRoute.request;
export const bindOpenUserRouteRequest = openUserRoute.bind;
export const requestOpenTool = openTool.request;
export const bindOpenToolRequest = openTool.bind;
export const requestOpenDroppedFiles = openDroppedFiles.request;
export const bindOpenDroppedFilesRequest = openDroppedFiles.bind;
export const requestCheckForUpdates = checkForUpdates.request;
export const bindCheckForUpdatesRequest = checkForUpdates.bind;
export const bindOpenSettingsRequest = openSettings.bind;

let pendingSettingsFocus: string | undefined;

/** Opens the settings; `focus` names the section to scroll to, read once by the settings view. */
export function requestOpenSettings(options: { focus?: string } = {}): void {
  pendingSettingsFocus = options.focus;
  openSettings.request();
}

export function takePendingSettingsFocus(): string | undefined {
  const focus = pendingSettingsFocus;
  pendingSettingsFocus = undefined;
  return focus;
}
