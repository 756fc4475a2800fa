// Showing the main window and hiding it to the tray, with the mascot told which it is.
import type { BootSeams } from "../app/seams";

export interface MainWindowDeps {
  window: {
    show(): Promise<void>;
    hide(): Promise<void>;
    minimize(): Promise<void>;
    unminimize(): Promise<void>;
    setFocus(time?: number): Promise<void>;
    setSkipTaskbar(value: boolean): Promise<void>;
  };
  seams: Pick<
    BootSeams,
    "focusUpdateWindowIfOpen" | "notifyDesktopPetMainVisible" | "notifyDesktopPetMainHidden"
  >;
  ensureSystemTray(): Promise<void>;
}

export function createMainWindow(deps: MainWindowDeps) {
  const { window: main, seams } = deps;

  /**
   * The update window instead while it is open; else back in the task switcher, shown,
   * unminimised and focused. `time`: the user action's X server time that asked for it.
   */
  async function showMainWindow(time = 0): Promise<void> {
    if (await seams.focusUpdateWindowIfOpen().catch(() => false)) return;
    await main.setSkipTaskbar(false);
    await main.show();
    await main.unminimize();
    await main.setFocus(time);
    seams.notifyDesktopPetMainVisible();
  }

  async function hideToTray(): Promise<void> {
    await deps.ensureSystemTray().catch((e: unknown) => console.warn("[tray] 托盘不可用", e));
    try {
      await main.hide();
      await main.setSkipTaskbar(true);
    } catch {
      await main.minimize().catch(() => {});
    }
    seams.notifyDesktopPetMainHidden();
  }

  return { showMainWindow, hideToTray };
}
