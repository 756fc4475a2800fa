// The shell's desktop facilities: the tray icon, system-wide shortcuts and launch at login.
// Tray choices and shortcut presses reach the main window only.
import { listen, type Unlisten } from "./index";
import { shellCall } from "./transport";

export type TrayMenuEntry = { id: string; label: string; enabled?: boolean } | { separator: true };

export interface TrayOptions {
  id: string;
  tooltip: string;
  /** Text beside the icon; "" for none. */
  title: string;
  menu: TrayMenuEntry[];
  /** The item a middle click on the icon chooses. */
  activateItem?: string;
}

/** A user action's X server time (0: none), for raising a window despite focus stealing rules. */
export interface TrayChoice {
  trayId: string;
  itemId: string;
  time: number;
}

export interface ShortcutPress {
  accelerator: string;
  time: number;
}

export const tray = {
  /** Creates the tray of that id or updates the one there is; resolves also with no tray host. */
  ensure: (options: TrayOptions) => shellCall<void>("tray", "ensure", options),
  update: (options: TrayOptions) => shellCall<void>("tray", "update", options),
  onChosen: (handler: (choice: TrayChoice) => void): Promise<Unlisten> =>
    listen<TrayChoice>("__qb:tray-menu", (e) => handler(e.payload)),
};

export const shortcut = {
  /** "CommandOrControl+k"; rejects with the reason when the key cannot be had. */
  register: (accelerator: string) => shellCall<void>("shortcut", "register", { accelerator }),
  unregister: (accelerator: string) => shellCall<void>("shortcut", "unregister", { accelerator }),
  isRegistered: (accelerator: string) =>
    shellCall<boolean>("shortcut", "isRegistered", { accelerator }),
  onPressed: (handler: (press: ShortcutPress) => void): Promise<Unlisten> =>
    listen<ShortcutPress>("__qb:global-shortcut", (e) => handler(e.payload)),
};

export const autostart = {
  isEnabled: () => shellCall<boolean>("autostart", "isEnabled"),
  enable: () => shellCall<void>("autostart", "enable"),
  disable: () => shellCall<void>("autostart", "disable"),
  /** Points an enabled entry at this program again when it moved; answers whether enabled. */
  refresh: () => shellCall<boolean>("autostart", "refresh"),
};
