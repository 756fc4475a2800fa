// Everything the update flows reach outside themselves, bound to this window; tests replace parts.
import { defaultSeams } from "../app/seams";
import { settingsStore } from "../settings";
import type { AppSettings } from "../settings";
import { dialog, invoke, listen, windows } from "../shell-api";
import type { WindowOptions } from "../shell-api/window";
import { taskQueue } from "../tasks";
import { currentAppVersion } from "./app-version";

export interface UpdateWindowHandle {
  show(): Promise<void>;
  hide(): Promise<void>;
  unminimize(): Promise<void>;
  setFocus(): Promise<void>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  destroy(): Promise<void>;
}

export interface UpdateEnv {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  message(text: string, title: string, kind: "info" | "warning" | "error"): Promise<void>;
  ask(text: string, title: string, okLabel: string, cancelLabel: string): Promise<boolean>;
  openUrl(url: string): Promise<void>;
  settings(): AppSettings["update"];
  setSetting(path: string, value: unknown): Promise<void>;
  activeTaskCount(): number;
  runningVersion(): Promise<string>;
  fetch: typeof fetch;
  window(label: string): Promise<UpdateWindowHandle | null>;
  createWindow(label: string, options: WindowOptions): Promise<UpdateWindowHandle>;
  closeDesktopPetForShutdown(): Promise<void>;
  syncDesktopPet(): void;
  /** Calls `handler` whenever this page's own window gains or loses the focus. */
  onOwnFocus(handler: (focused: boolean) => void): Promise<() => void>;
  log(...args: unknown[]): void;
}

export const updateEnv: UpdateEnv = {
  invoke: (command, args) => invoke(command, args),
  listen: (event, handler) => listen(event, (e) => handler(e.payload)),
  message: (text, title, kind) => dialog.message(text, { title, kind }),
  ask: (text, title, okLabel, cancelLabel) =>
    dialog.ask(text, { title, kind: "info", okLabel, cancelLabel }),
  openUrl: async (url) => {
    await invoke("open_url", { url });
  },
  settings: () => settingsStore.get().update,
  setSetting: (path, value) => settingsStore.setPath(path, value),
  activeTaskCount: () => taskQueue.getActive().length,
  runningVersion: currentAppVersion,
  fetch: (...a) => fetch(...a),
  window: (label) => windows.getWindow(label),
  createWindow: (label, options) => windows.createWindow(label, options),
  closeDesktopPetForShutdown: () => defaultSeams.closeDesktopPetForShutdown(),
  syncDesktopPet: () => defaultSeams.syncDesktopPet(),
  onOwnFocus: (handler) => windows.getCurrentWindow().onFocusChanged(handler),
  log: (...args) => console.warn(...args),
};

/** A rejection's text: the shell rejects with plain texts, the page with errors. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return e === undefined || e === null ? "" : String(e);
}
