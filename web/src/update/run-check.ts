// The checks with their interface: the one the user asks for, the silent one at start-up, and the
// reminder that checks again when it falls due; and what happens with an update found.
import {
  checkForUpdates as checkOnce,
  fetchUpdateInfo,
  type UpdateChannel,
  type UpdateCheckResult,
} from "./check";
import { updateEnv as env } from "./env";
import { pendingPackage } from "./records";
import { updateUi } from "./store";
import { beginUpdateInDedicatedWindow } from "./update-window";
import { compareVersions, normalizeVersion } from "./version";

export const REMINDER_DELAYS = {
  "1h": { ms: 3_600_000, label: "1 小时后" },
  "4h": { ms: 14_400_000, label: "4 小时后" },
  "1d": { ms: 86_400_000, label: "明天" },
} as const;
export type ReminderDelay = keyof typeof REMINDER_DELAYS;

// Longer delays overflow the browser's timer and fire at once.
const MAX_TIMER_MS = 2_147_483_647;

export function checkForUpdates(channel: UpdateChannel): Promise<UpdateCheckResult> {
  return checkOnce(channel, {
    runningVersion: () => env.runningVersion(),
    fetchInfo: (c) => fetchUpdateInfo(c, env.fetch),
    dropOutdated: (v) => pendingPackage.dropOutdated(v),
  });
}

const sameVersion = (a: string | undefined, b: string) =>
  a !== undefined && normalizeVersion(a) === normalizeVersion(b);

export function isVersionSkipped(version: string): boolean {
  const skipped = env.settings().skippedVersion;
  return skipped !== "" && compareVersions(skipped, version) >= 0;
}

export async function setUpdateReminder(version: string, delay: ReminderDelay): Promise<void> {
  await env.setSetting(
    "update.remindAfterAt",
    new Date(Date.now() + REMINDER_DELAYS[delay].ms).toISOString(),
  );
  await env.setSetting("update.remindVersion", version);
}

export function isReminderActive(version: string): boolean {
  const { remindAfterAt, remindVersion } = env.settings();
  if (remindAfterAt === "" || remindVersion === "" || !sameVersion(remindVersion, version))
    return false;
  const due = Date.parse(remindAfterAt);
  return Number.isFinite(due) && due > Date.now();
}

let reminderTimer: ReturnType<typeof setTimeout> | null = null;

function cancelReminderTimer(): void {
  if (reminderTimer !== null) clearTimeout(reminderTimer);
  reminderTimer = null;
}

async function clearReminderSettings(): Promise<void> {
  await env.setSetting("update.remindAfterAt", "");
  await env.setSetting("update.remindVersion", "");
}

async function reminderDue(channel: UpdateChannel): Promise<void> {
  reminderTimer = null;
  const version = env.settings().remindVersion;
  if (version === "") return;
  const result = await checkForUpdates(channel);
  if (result.status !== "update" || !sameVersion(result.latestVersion, version)) {
    await clearReminderSettings();
    return;
  }
  if (isReminderActive(version)) return;
  await clearReminderSettings();
  updateUi.setAvailableUpdate(result);
}

function waitUntil(due: number, channel: UpdateChannel): void {
  const left = due - Date.now();
  if (left <= 0) {
    void reminderDue(channel).catch((e: unknown) => env.log("[update] 提醒检查失败", e));
    return;
  }
  reminderTimer = setTimeout(() => waitUntil(due, channel), Math.min(left, MAX_TIMER_MS));
}

/** One timer per page: the pending reminder's, armed again from the settings. */
export function armUpdateReminder(channel: UpdateChannel): void {
  cancelReminderTimer();
  const { remindAfterAt, remindVersion } = env.settings();
  if (remindAfterAt === "" || remindVersion === "") return;
  const due = Date.parse(remindAfterAt);
  if (!Number.isFinite(due)) return;
  waitUntil(due, channel);
}

export async function clearUpdateReminder(): Promise<void> {
  cancelReminderTimer();
  await clearReminderSettings();
}

async function recordCheckTime(): Promise<void> {
  await env
    .setSetting("update.lastCheckedAt", new Date().toISOString())
    .catch((e: unknown) => env.log("[update] 无法记录检查时间", e));
}

/** An update found: straight into the update window when downloads are automatic, else the toast. */
export async function offerUpdate(result: UpdateCheckResult): Promise<void> {
  if (env.settings().autoInstall) {
    await beginUpdateInDedicatedWindow(result, { promptInstallWhenReady: true });
    return;
  }
  updateUi.setAvailableUpdate(result);
}

export async function runUpdateCheck({
  channel,
  silent,
}: {
  channel: UpdateChannel;
  silent: boolean;
}): Promise<void> {
  if (!silent) updateUi.showChecking("manual");
  let result = await checkForUpdates(channel);
  await recordCheckTime();
  const skipped = result.status === "update" && isVersionSkipped(result.latestVersion ?? "");
  if (silent) {
    if (result.status === "update" && !skipped) await offerUpdate(result);
    return;
  }
  if (skipped) result = { ...result, status: "latest" };
  if (result.status === "update") {
    updateUi.closeDialog();
    updateUi.setAvailableUpdate(result);
    return;
  }
  updateUi.present(result, "manual");
}

let startupChecked = false;

export async function runStartupUpdateCheck(channel: UpdateChannel): Promise<void> {
  if (startupChecked || !env.settings().autoCheck) return;
  startupChecked = true;
  const result = await checkForUpdates(channel);
  await recordCheckTime();
  const version = result.latestVersion ?? "";
  if (result.status !== "update" || isVersionSkipped(version)) return;
  if (isReminderActive(version)) {
    armUpdateReminder(channel);
    return;
  }
  await offerUpdate(result);
}
