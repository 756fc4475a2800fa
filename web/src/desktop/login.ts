// Launch at login, kept in step with the system's autostart entry.
import type { AppSettings } from "../settings";

export interface LaunchAtLoginDeps {
  autostart: {
    refresh(): Promise<boolean>;
    enable(): Promise<void>;
    disable(): Promise<void>;
  };
  settings: {
    get(): AppSettings;
    setPath(path: string, value: unknown): Promise<void>;
  };
}

export function createLaunchAtLogin(deps: LaunchAtLoginDeps) {
  const stored = () => deps.settings.get().behavior.launchAtLogin;

  /** Reads the system's answer into the setting; the stored value when it cannot be read. */
  async function syncLaunchAtLoginFromOs(): Promise<boolean> {
    let enabled: boolean;
    try {
      enabled = await deps.autostart.refresh();
    } catch (e) {
      console.warn("[autostart] 读取开机启动状态失败", e);
      return stored();
    }
    if (enabled !== stored()) await deps.settings.setPath("behavior.launchAtLogin", enabled);
    return enabled;
  }

  /** Rejects with the system's reason, the setting unchanged. */
  async function setLaunchAtLogin(enabled: boolean): Promise<void> {
    try {
      await (enabled ? deps.autostart.enable() : deps.autostart.disable());
    } catch (e) {
      console.error("[autostart] 设置开机启动失败", e);
      throw e;
    }
    await deps.settings.setPath("behavior.launchAtLogin", enabled);
  }

  return { syncLaunchAtLoginFromOs, setLaunchAtLogin };
}
