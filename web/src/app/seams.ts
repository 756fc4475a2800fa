// The boot's hooks into parts of the page that arrive later (updates, tray and menu, mascot,
// onboarding, automatic folders, the office extension). Each default does nothing and never
// fails, so the boot runs the same with or without them; a later module replaces its entry here.
import type { ReactNode } from "react";

import type { TaskRecord } from "../db/tasks";
import type { AppSettings } from "../settings";

type Unbind = () => void;
const nothing = async (): Promise<void> => {};
const unbound = (): Unbind => () => {};

export interface MaintenanceReport {
  modelsSynced?: boolean;
  bundledModelsAvailable?: boolean;
  versionUpgraded?: boolean;
  previousAppVersion?: string | null;
  promptOfficeExtension?: boolean;
}

export interface BootSeams {
  /** Whether an update installation in progress asks this start to quit at once. */
  checkUpdateInstallLock(): Promise<"quit" | "continue">;
  /** Offers an update package downloaded by an earlier run. */
  checkPendingUpdatePackage(): Promise<void>;
  /** Close handling and the tray. */
  registerWindowLifecycle(): Promise<void>;
  setupApplicationMenu(): Promise<void>;
  /** True while an update is being downloaded or installed in the background. */
  isBackgroundUpdateActive(): boolean;
  openReleaseNotes(previousVersion: string): Promise<void>;
  ensureSystemTray(): Promise<void>;
  syncLaunchAtLoginFromOs(): Promise<void>;
  syncGlobalSearchShortcut(): Promise<void>;
  startUpdateReminder(channel: AppSettings["update"]["channel"]): Promise<void>;
  /** The update check; `silent` keeps quiet unless there is something to offer. */
  checkForUpdates(channel: AppSettings["update"]["channel"], silent: boolean): Promise<void>;
  /** Synchronises the automatic folders now and after every settings change; returns the stop. */
  startAutomaticFolders(): Unbind;
  bindDesktopPetLifecycle(): Unbind;
  listenOfficeExtensionProgress(): Unbind;
  /** Calls `open` whenever something asks to show the onboarding again. */
  bindOnboardingReopen(open: () => void): Unbind;
  /** Keeps the tray's task lines and workflow menu in step with the queue and the routes. */
  bindTrayTaskLines(): Unbind;
  /** Note and tray refresh for tasks that came from an automatic folder. */
  automaticFolderTaskDone(task: TaskRecord): void;
  /** `cancelRequested`: the user had asked the task to stop before it failed. */
  automaticFolderTaskFailed(task: TaskRecord, cancelRequested?: boolean): void;
  /** Rebuilds the tray menu from the current state (the automatic folders' line among others). */
  refreshTrayMenu(): void;
  mascotTaskDone(task: TaskRecord): void;
  mascotTaskFailed(task: TaskRecord): void;
  /** The onboarding screen; null while there is none, and the workspace shows instead. */
  renderOnboarding(props: { onFinish: () => void }): ReactNode | null;
  /** The desktop mascot hears whether the main window is hidden. */
  notifyDesktopPetMainHidden(): void;
  notifyDesktopPetMainVisible(): void;
  /** Closes the desktop mascot's window before the program exits; never rejects. */
  closeDesktopPetForShutdown(): Promise<void>;
  /** Brings the desktop mascot's window in line with the settings now. */
  syncDesktopPet(): void;
  /** Brings the main window to the front. */
  showMainWindow(): Promise<void>;
  /** Switches the login item on or off and stores the choice. */
  setLaunchAtLogin(enabled: boolean): Promise<void>;
  /** Quits the program the way the tray's 退出 does. */
  exitApplication(): Promise<void>;
  /** The festival of `date` (today when absent), whether or not its decoration is switched on. */
  activeFestival(date?: Date): FestivalInfo | null;
  /** Starts installing a downloaded update on the way out; answers whether it started. */
  schedulePendingUpdateInstall(): Promise<boolean>;
  /** Brings the update window forward; false when there is none. */
  focusUpdateWindowIfOpen(): Promise<boolean>;
}

/** A festival with its decoration's texts. */
export interface FestivalInfo {
  id: string;
  label: string;
  /** The home greeting while its decoration is on. */
  title: string;
  subtitle: string;
}

export const defaultSeams: BootSeams = {
  checkUpdateInstallLock: async () => "continue",
  checkPendingUpdatePackage: nothing,
  registerWindowLifecycle: nothing,
  setupApplicationMenu: nothing,
  isBackgroundUpdateActive: () => false,
  openReleaseNotes: nothing,
  ensureSystemTray: nothing,
  syncLaunchAtLoginFromOs: nothing,
  syncGlobalSearchShortcut: nothing,
  startUpdateReminder: nothing,
  checkForUpdates: nothing,
  startAutomaticFolders: unbound,
  bindDesktopPetLifecycle: unbound,
  listenOfficeExtensionProgress: unbound,
  bindOnboardingReopen: unbound,
  bindTrayTaskLines: unbound,
  automaticFolderTaskDone: () => {},
  automaticFolderTaskFailed: () => {},
  refreshTrayMenu: () => {},
  mascotTaskDone: () => {},
  mascotTaskFailed: () => {},
  renderOnboarding: () => null,
  notifyDesktopPetMainHidden: () => {},
  notifyDesktopPetMainVisible: () => {},
  closeDesktopPetForShutdown: nothing,
  syncDesktopPet: () => {},
  showMainWindow: async () => {
    // Loaded at use: the seams stay importable where no shell exists.
    const { windows } = await import("../shell-api");
    const main = windows.getCurrentWindow();
    await main.show();
    await main.unminimize();
    await main.setFocus();
  },
  setLaunchAtLogin: nothing,
  exitApplication: nothing,
  activeFestival: () => null,
  schedulePendingUpdateInstall: async () => false,
  focusUpdateWindowIfOpen: async () => false,
};

/** The festive preview page's switch, kept per window and cleared at every start. */
export const FESTIVE_PREVIEW_KEY = "quillbox.festivePreview";

/** What a tool page tells the workflow banner. */
export interface WorkflowBannerProps {
  toolId: string;
  hasInput: boolean;
  taskDone: boolean;
  /** What the page took from a workflow's hand-over, and the way to drop it again. */
  handoff?: { message: string; detail: string; onRemove: () => void };
}

/** Hooks of the tool pages into workflows, which arrive later; each default shows nothing. */
export interface PageSeams {
  /** The banner of the active workflow on a tool page; null when no workflow applies. */
  renderWorkflowBanner(props: WorkflowBannerProps): ReactNode | null;
  /** Hands a compression's results on to another tool. */
  openImageCompressHandoff(handoff: ImageCompressHandoff): void;
  /** What the pending workflow asks of the tool's page; undefined when none applies. */
  workflowPageSetup(toolId: string): WorkflowPageSetup | undefined;
  /** A speech bubble of the mascot. */
  showMascotMessage(message: MascotMessage): void;
  /** The update parts of the settings, each at its place; null while there are none. */
  renderSettingsSlot(slot: SettingsSlot): ReactNode | null;
}

export type SettingsSlot = "about-update-button" | "general-update" | "support" | "advanced-update";

export const pageSeams: PageSeams = {
  renderWorkflowBanner: () => null,
  openImageCompressHandoff: () => {},
  workflowPageSetup: () => undefined,
  showMascotMessage: () => {},
  renderSettingsSlot: () => null,
};

export interface MascotMessage {
  /** The message's own id; the mascot makes one when none is given. */
  id?: string;
  mood: "greet" | "happy" | "star" | "excited" | "sad";
  message: string;
  actionLabel?: string;
  onAction?: () => void;
}

/** A next tool a page offers once its task is done. */
export interface WorkflowHandoffAction {
  /** "pdf-img2pdf", "image-ocr", "doc-layout", "file-rename", "text-invoice", "text-clean" */
  target: string;
  label: string;
  fromWorkflow: boolean;
}

export interface WorkflowPageSetup {
  /** The compression level the page starts at. */
  compressLevel?: "standard" | "strong";
  /** The clean-up page's starting mode. */
  cleanupMode?: string;
  /** What the page says once its task is done, in place of its own line. */
  doneHint?: string;
  /** The hand-overs offered when the task is done, in place of the page's own when set. */
  handoffs?: WorkflowHandoffAction[];
}

/** A finished compression's results on their way to another tool. */
export interface ImageCompressHandoff {
  /** The tool that takes them ("image-to-pdf", "file-rename", …) or its hand-over name. */
  target: string;
  compressOutputPaths: string[];
  outputDir?: string;
  /** For batch rename: takes the compression suffix off the names, without numbering. */
  renameRulePatch?: { replaceFrom: string; replaceTo: string; useSequence: boolean };
  fromWorkflow: boolean;
}
