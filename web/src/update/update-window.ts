// The dedicated update window: opened from the main window, which hides while it downloads and
// installs, and closed again by its own page, which brings the main window back.
import { updateEnv as env, type UpdateEnv } from "./env";
import type { UpdateCheckResult } from "./check";
import { clearUpdateWindowPayload, writeUpdateWindowPayload } from "./records";

export const UPDATE_WINDOW_LABEL = "update";
const MAIN_WINDOW_LABEL = "main";

export const UPDATE_WINDOW_OPTIONS = {
  url: "/?update=1",
  title: "砚帆 · 更新",
  width: 400,
  height: 280,
  minWidth: 360,
  minHeight: 240,
  center: true,
  focus: true,
  resizable: false,
  decorations: true,
  visible: true,
  alwaysOnTop: true,
};

export const isUpdateWindowQuery = (search: string = location.search): boolean =>
  new URLSearchParams(search).get("update") === "1";

export const activeTasksBeforeUpdate = (n: number) =>
  `还有 ${n} 个任务在跑，完成或取消后再更新，避免中断。`;

/** Unminimises, shows and focuses the update window; false when there is none. */
export async function focusUpdateWindowIfOpen(e: UpdateEnv = env): Promise<boolean> {
  const w = await e.window(UPDATE_WINDOW_LABEL).catch(() => null);
  if (!w) return false;
  await w.unminimize();
  await w.show();
  await w.setFocus();
  return true;
}

// Runs in the main window. The mascot lives with this window's settings, so this window brings it
// back once it is shown and focused again, whoever restored it.
export async function hideMainForUpdate(e: UpdateEnv = env): Promise<void> {
  await e
    .closeDesktopPetForShutdown()
    .catch((err: unknown) => e.log("[update] 关闭桌面宠物失败", err));
  const main = await e.window(MAIN_WINDOW_LABEL);
  await main?.hide();
  const stop = await e.onOwnFocus((focused) => {
    if (!focused) return;
    stop();
    try {
      e.syncDesktopPet();
    } catch (err) {
      e.log("[update] 同步桌面宠物失败", err);
    }
  });
}

// The main window comes back before this page's own window goes: destroying it ends this script.
export async function restoreMainAfterUpdate(e: UpdateEnv = env): Promise<void> {
  clearUpdateWindowPayload();
  const main = await e.window(MAIN_WINDOW_LABEL).catch(() => null);
  if (main) {
    await main.show().catch(() => {});
    await main.unminimize().catch(() => {});
    await main.setFocus().catch(() => {});
  }
  const own = await e.window(UPDATE_WINDOW_LABEL).catch(() => null);
  await own?.destroy();
}

let opening = false;

export async function beginUpdateInDedicatedWindow(
  result: UpdateCheckResult,
  { promptInstallWhenReady = true }: { promptInstallWhenReady?: boolean } = {},
  e: UpdateEnv = env,
): Promise<void> {
  if (opening) return;
  opening = true;
  try {
    const active = e.activeTaskCount();
    if (active > 0) {
      await e.message(activeTasksBeforeUpdate(active), "稍后再更新", "info");
      return;
    }
    writeUpdateWindowPayload(result, promptInstallWhenReady !== false);
    if (!(await focusUpdateWindowIfOpen(e))) {
      let w;
      try {
        w = await e.createWindow(UPDATE_WINDOW_LABEL, UPDATE_WINDOW_OPTIONS);
      } catch (err) {
        const text = typeof err === "string" ? err : err instanceof Error ? err.message : "";
        throw new Error(text || "创建更新窗口失败");
      }
      await w.setAlwaysOnTop(true);
      await w.setFocus();
    }
    await hideMainForUpdate(e);
  } finally {
    opening = false;
  }
}
