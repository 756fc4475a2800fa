// This window's update hooks into the boot, the tray and the settings view.
import { createElement } from "react";

import { defaultSeams, pageSeams, type BootSeams, type PageSeams } from "../app/seams";
import { PAGE_VERSION } from "./version";
import { updateEnv as env } from "./env";
import { restorePendingUpdateOnStartup, schedulePendingUpdateInstall } from "./download-flow";
import { armUpdateReminder, runStartupUpdateCheck, runUpdateCheck } from "./run-check";
import { updateSettingsSlot } from "./SettingsSlots";
import { updateUi } from "./store";
import { focusUpdateWindowIfOpen } from "./update-window";
import { showWhatsNewAfterUpgrade } from "./maintenance";

async function checkUpdateInstallLock(): Promise<"quit" | "continue"> {
  try {
    const status = (await env.invoke("get_update_install_lock_status")) as {
      active?: unknown;
    } | null;
    return status?.active === true ? "quit" : "continue";
  } catch (e) {
    env.log("[update] 读取安装锁失败", e);
    return "continue";
  }
}

export function installUpdateSeams(
  seams: BootSeams = defaultSeams,
  page: PageSeams = pageSeams,
): void {
  seams.checkUpdateInstallLock = checkUpdateInstallLock;
  seams.checkPendingUpdatePackage = restorePendingUpdateOnStartup;
  seams.isBackgroundUpdateActive = () => updateUi.get().background.active;
  seams.openReleaseNotes = async (previousVersion) =>
    showWhatsNewAfterUpgrade({
      versionUpgraded: true,
      previousAppVersion: previousVersion,
      appVersion: PAGE_VERSION,
    });
  seams.startUpdateReminder = async (channel) => armUpdateReminder(channel);
  seams.checkForUpdates = (channel, silent) =>
    silent ? runStartupUpdateCheck(channel) : runUpdateCheck({ channel, silent: false });
  seams.schedulePendingUpdateInstall = schedulePendingUpdateInstall;
  seams.focusUpdateWindowIfOpen = () => focusUpdateWindowIfOpen();
  page.renderSettingsSlot = (slot) => createElement(updateSettingsSlot(slot));
}
