// This window's settings store.
import { windowRole } from "../app/window-role";
import { getDatabase } from "../db/connection";
import { currentWindowLabel, dialog, invoke, windows } from "../shell-api";
import { currentAppVersion } from "../update/app-version";
import { createDocumentAppearance } from "./appearance";
import { createSettingsStore, type SettingsStore } from "./store";

export type { AppSettings } from "./defaults";
export { matchesShortcut, normalizeShortcutKey, shortcutLabel } from "./shortcut";
export type { SettingsStore } from "./store";

const role = windowRole(location.search, currentWindowLabel);

export const settingsStore = createSettingsStore({
  database: getDatabase,
  runningVersion: currentAppVersion,
  appearance: createDocumentAppearance({
    win: window,
    fixedScale: role === "pet" ? 100 : undefined,
    syncWindowTheme: (theme) =>
      invoke("sync_window_theme", { theme }).catch((e: unknown) => {
        // A shell without the command draws no window theme at all: nothing to warn about.
        if (e === "Command sync_window_theme not found") {
          console.warn("[syncWindowTheme] 同步窗口主题不可用", e);
          return;
        }
        throw e;
      }),
    setZoom: (factor) => windows.getCurrentWindow().setZoom(factor),
    warn: (message, title) => dialog.message(message, { title, kind: "warning" }),
  }),
});

// Scripted checks (the end-to-end suites) change settings the way the settings view does.
const qb = (globalThis as { __qb?: { settings?: SettingsStore } }).__qb;
if (qb) qb.settings = settingsStore;
