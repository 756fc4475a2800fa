// The main window's start, step by step in its fixed order. Every await may outlive the boot
// component, so each later step first asks whether the boot was disposed.
import type { TaskRecord } from "../db/tasks";
import type { AppSettings } from "../settings";
import type { BootSeams, MaintenanceReport } from "./seams";

export type BootStage = "starting" | "environment" | "models" | "loading";

export const STAGE_TEXT: Record<BootStage, string> = {
  starting: "正在启动砚帆…",
  environment: "检查运行环境…",
  models: "加载 OCR 模型…",
  loading: "加载任务记录…",
};

export const FIRST_START_HINT = "首次启动可能需要几秒钟";

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Everything the boot touches, so that a test can stand in for any of it. */
export interface BootDeps {
  settings: {
    init(): Promise<void>;
    get(): AppSettings;
  };
  queue: {
    init(): Promise<void>;
    setConcurrency(n: number): void;
    purgeStaleCompleted(days: number): Promise<void>;
    onTaskDone(listener: (task: TaskRecord) => void): () => void;
    onTaskFailed(listener: (task: TaskRecord, cancelRequested?: boolean) => void): () => void;
  };
  recents: { init(): Promise<void> };
  invoke: Invoke;
  seams: BootSeams;
}

export interface BootRun {
  isDisposed(): boolean;
  setStage(stage: BootStage): void;
}

export type BootOutcome = { kind: "ready"; onboarding: boolean } | { kind: "stopped" };

/** The maintenance report, or null when the command failed or answered something else. */
export async function runMaintenance(invoke: Invoke): Promise<MaintenanceReport | null> {
  try {
    const report = await invoke("run_runtime_maintenance_cmd");
    return report !== null && typeof report === "object" ? (report as MaintenanceReport) : null;
  } catch (e) {
    console.warn("[AppBootstrap] 运行环境检查未完成", e);
    return null;
  }
}

// Work started after the boot that must neither delay nor fail it.
function startDetached(name: string, work: () => Promise<unknown>): void {
  try {
    work().catch((e: unknown) => console.warn(`[AppBootstrap] ${name} 失败`, e));
  } catch (e) {
    console.warn(`[AppBootstrap] ${name} 失败`, e);
  }
}

export async function runBootSteps(deps: BootDeps, run: BootRun): Promise<BootOutcome> {
  const { settings, queue, recents, seams } = deps;
  const stopped: BootOutcome = { kind: "stopped" };

  run.setStage("starting");
  await settings.init();
  if (run.isDisposed()) return stopped;
  if ((await seams.checkUpdateInstallLock()) === "quit" || run.isDisposed()) return stopped;
  await seams.checkPendingUpdatePackage();
  if (run.isDisposed()) return stopped;
  await seams.registerWindowLifecycle();
  await seams.setupApplicationMenu();
  if (run.isDisposed()) return stopped;

  run.setStage("environment");
  const report = await runMaintenance(deps.invoke);
  if (run.isDisposed()) return stopped;
  if (report?.modelsSynced || report?.bundledModelsAvailable) run.setStage("models");
  if (report?.versionUpgraded && report.previousAppVersion && !seams.isBackgroundUpdateActive()) {
    await seams.openReleaseNotes(report.previousAppVersion);
    if (run.isDisposed()) return stopped;
  }

  run.setStage("loading");
  await queue.init();
  if (run.isDisposed()) return stopped;
  const { behavior } = settings.get();
  queue.setConcurrency(behavior.taskConcurrency);
  await queue.purgeStaleCompleted(behavior.keepCompletedDays);
  if (run.isDisposed()) return stopped;
  await recents.init();
  if (run.isDisposed()) return stopped;

  const { update, onboarding } = settings.get();
  startDetached("ensureSystemTray", () => seams.ensureSystemTray());
  startDetached("syncLaunchAtLoginFromOs", () => seams.syncLaunchAtLoginFromOs());
  startDetached("syncGlobalSearchShortcut", () => seams.syncGlobalSearchShortcut());
  startDetached("startUpdateReminder", () => seams.startUpdateReminder(update.channel));
  if (update.autoCheck)
    startDetached("checkForUpdates", () => seams.checkForUpdates(update.channel, true));
  return { kind: "ready", onboarding: !onboarding.completed };
}

/** The failure screen's text for whatever a step threw. */
export function bootFailureText(e: unknown): string {
  if (e === undefined || e === null) return "未知错误";
  const text = e instanceof Error ? e.message : String(e);
  return text.trim() || "初始化应用时出错，请重试。若持续失败，可尝试重启砚帆。";
}
