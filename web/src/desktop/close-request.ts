// The main window's close button: hide to the tray or exit, as remembered or as the user answers.
import type { AppSettings } from "../settings";

export type CloseAction = AppSettings["behavior"]["closeAction"];

export interface CloseAnswer {
  action: CloseAction;
  remember: boolean;
}

export interface CloseRequestDeps {
  settings: {
    isReady(): boolean;
    get(): AppSettings;
    setPath(path: string, value: unknown): Promise<void>;
  };
  /** The close dialog; null when the user cancelled. */
  ask(): Promise<CloseAnswer | null>;
  hideToTray(): Promise<void>;
  exit(): Promise<void>;
}

export function createCloseRequestHandler(deps: CloseRequestDeps): () => Promise<void> {
  let handling: Promise<void> | null = null;

  const decide = async (): Promise<CloseAction | null> => {
    if (!deps.settings.isReady()) return "minimize";
    const { closeAction, closeActionPrompted } = deps.settings.get().behavior;
    if (closeActionPrompted) return closeAction === "exit" ? "exit" : "minimize";
    const answer = await deps.ask();
    if (!answer) return null;
    if (answer.remember) {
      try {
        await deps.settings.setPath("behavior.closeAction", answer.action);
        await deps.settings.setPath("behavior.closeActionPrompted", true);
      } catch (e) {
        console.warn("[close] 记住关闭方式失败", e);
      }
    }
    return answer.action;
  };

  const handle = async () => {
    const action = await decide();
    if (action === "exit") await deps.exit();
    else if (action === "minimize") await deps.hideToTray();
  };

  // A second request while the first is being answered shares its answer.
  return () => {
    handling ??= handle().finally(() => {
      handling = null;
    });
    return handling;
  };
}
