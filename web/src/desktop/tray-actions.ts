// What each tray entry does. Entries that lead somewhere show the main window first.
import type { AppSettings } from "../settings";
import { DEFAULT_OUTPUT_SUBDIR } from "../folder-watch/watchers";
import type { TrayAction } from "./tray-model";

export interface TrayActionDeps {
  showMainWindow(time: number): Promise<void>;
  navigation: {
    home(): void;
    tasks(taskId?: string): void;
    workflows(): void;
    tool(toolId: string): void;
    route(routeId: string): void;
    settings(focus: string): void;
  };
  settings: {
    get(): AppSettings;
    setPath(path: string, value: unknown): Promise<void>;
  };
  cancelTaskWithConfirm(taskId: string): Promise<boolean>;
  openWebsite(): void;
  openFeedbackSurvey(): void;
  exitApplication(): Promise<void>;
  refreshTrayMenu(): void;
}

export function createTrayActions(deps: TrayActionDeps) {
  const { navigation: go } = deps;

  const switchFolderWatch = async (on: boolean) => {
    if (on) {
      const [first, ...rest] = deps.settings.get().folderWatch.watchers;
      if (first && !first.outputSubdir.trim())
        await deps.settings.setPath("folderWatch.watchers", [
          { ...first, outputSubdir: DEFAULT_OUTPUT_SUBDIR },
          ...rest,
        ]);
    }
    await deps.settings.setPath("folderWatch.enabled", on);
    deps.refreshTrayMenu();
  };

  return async function act(action: TrayAction, time: number): Promise<void> {
    const showThen = async (next: () => void) => {
      await deps.showMainWindow(time);
      next();
    };
    switch (action.kind) {
      case "show":
        return deps.showMainWindow(time);
      case "home":
        return showThen(go.home);
      case "tasks":
        return showThen(() => go.tasks());
      case "task":
        return showThen(() => go.tasks(action.taskId));
      case "workflows":
        return showThen(go.workflows);
      case "tool":
        return showThen(() => go.tool(action.toolId));
      case "route":
        return showThen(() => go.route(action.routeId));
      case "folder-watch-settings":
        return showThen(() => go.settings("folder-watch"));
      case "folder-watch-on":
      case "folder-watch-off":
        return switchFolderWatch(action.kind === "folder-watch-on");
      case "cancel":
        await deps.cancelTaskWithConfirm(action.taskId);
        return;
      case "website":
        return deps.openWebsite();
      case "feedback":
        return showThen(deps.openFeedbackSurvey);
      case "quit":
        return deps.exitApplication();
    }
  };
}
