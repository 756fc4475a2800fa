// Ending the program from the page: a waiting update installs on the way out, else the mascot
// closes and the native side quits, which closes every window.
import type { BootSeams } from "../app/seams";

/** The downloaded update's record, dropped when its quit-time install fails. */
export const PENDING_UPDATE_KEY = "quillbox.update.pendingPackage";

export interface ExitDeps {
  seams: Pick<BootSeams, "schedulePendingUpdateInstall" | "closeDesktopPetForShutdown">;
  invoke(command: string): Promise<unknown>;
  destroyMain(): Promise<void>;
  storage: Pick<Storage, "removeItem">;
}

export async function exitApplication(deps: ExitDeps): Promise<void> {
  try {
    // The install ends the program itself.
    if (await deps.seams.schedulePendingUpdateInstall()) return;
  } catch (e) {
    // The user asked to exit: a failed install must not keep the program open.
    console.warn("[exit] 退出时安装更新失败，照常退出", e);
    try {
      deps.storage.removeItem(PENDING_UPDATE_KEY);
    } catch {}
  }
  await deps.seams.closeDesktopPetForShutdown().catch(() => {});
  // The quit goes first: a page whose window is gone could no longer send it.
  try {
    await deps.invoke("quit_for_update");
  } catch (e) {
    console.warn("[exit] 退出失败", e);
    await deps.destroyMain().catch(() => {});
  }
}
