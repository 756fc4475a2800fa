// The real window behind the boot: this window's stores, the shell, the later parts' hooks.
import type { ComponentType } from "react";

import { forgetDatabase } from "../db/connection";
import { installDesktopSeams } from "../desktop/install";
import { installFolderWatchSeams } from "../folder-watch/install";
import { installMascotSeams } from "../mascot/install";
import { installOnboardingSeams } from "../onboarding/install";
import { installFestiveSeams } from "../festive/active";
import { recentsStore } from "../recents";
import { settingsStore } from "../settings";
import { dialog, invoke } from "../shell-api";
import { registerTaskRunners, taskQueue } from "../tasks";
import { currentAppVersion } from "../update/app-version";
import { startOutsideFileDelivery } from "../workspace/delivery";
import { Workspace } from "../workspace/Workspace";
import type { BootDeps } from "./boot-steps";
import { defaultSeams } from "./seams";

installFolderWatchSeams();
installMascotSeams();
installOnboardingSeams();
installFestiveSeams();
installDesktopSeams();

export interface AppDeps extends BootDeps {
  settings: BootDeps["settings"] & { subscribe(listener: () => void): () => void };
  registerTaskRunners(): void;
  appVersion(): Promise<string>;
  forgetDatabase(): Promise<void>;
  showMainWindow(): Promise<void>;
  message(text: string, title: string): Promise<unknown>;
  sessionStorage: Pick<Storage, "removeItem">;
  localStorage: Pick<Storage, "getItem" | "setItem">;
  startOutsideFileDelivery(): () => void;
  Workspace: ComponentType;
}

export function defaultAppDeps(): AppDeps {
  return {
    settings: settingsStore,
    queue: taskQueue,
    recents: recentsStore,
    invoke: (command, args) => invoke(command, args),
    seams: defaultSeams,
    registerTaskRunners: () => registerTaskRunners(taskQueue),
    appVersion: currentAppVersion,
    forgetDatabase,
    showMainWindow: () => defaultSeams.showMainWindow(),
    message: (text, title) => dialog.message(text, { title, kind: "info" }),
    // Read at use: a web view that refuses storage fails that one step, not the whole start.
    sessionStorage: { removeItem: (key) => window.sessionStorage.removeItem(key) },
    localStorage: {
      getItem: (key) => window.localStorage.getItem(key),
      setItem: (key, value) => window.localStorage.setItem(key, value),
    },
    startOutsideFileDelivery: () => startOutsideFileDelivery(),
    Workspace,
  };
}
