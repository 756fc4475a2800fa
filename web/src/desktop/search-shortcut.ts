// The system-wide search shortcut: registered as the settings say, re-registered only when the
// wanted accelerator changes.
import type { AppSettings } from "../settings";
import { normalizeShortcutKey } from "../settings/shortcut";

export interface GlobalShortcutDeps {
  shortcut: {
    register(accelerator: string): Promise<void>;
    unregister(accelerator: string): Promise<void>;
  };
  settings: { get(): AppSettings };
}

/** "CommandOrControl+k", "CommandOrControl+backslash"; null while the shortcut is off. */
export function searchAccelerator(behavior: AppSettings["behavior"]): string | null {
  if (!behavior.searchShortcut) return null;
  const key = normalizeShortcutKey(behavior.searchShortcutKey, "k");
  return `CommandOrControl+${key === "\\" ? "backslash" : key}`;
}

export function createGlobalSearchShortcut(deps: GlobalShortcutDeps) {
  let registered: string | null = null;
  let queue: Promise<void> = Promise.resolve();

  const apply = async (wanted: string | null) => {
    if (wanted === registered) return;
    if (registered) {
      await deps.shortcut.unregister(registered).catch(() => {});
      registered = null;
    }
    if (!wanted) return;
    try {
      await deps.shortcut.register(wanted);
      registered = wanted;
    } catch (e) {
      console.warn("[global-shortcut] 注册失败", wanted, e);
    }
  };
  // One change at a time: a boot-time sync and a settings change never interleave.
  const run = (wanted: () => string | null) => {
    queue = queue.then(() => apply(wanted()));
    return queue;
  };

  return {
    syncGlobalSearchShortcut: () => run(() => searchAccelerator(deps.settings.get().behavior)),
    disposeGlobalSearchShortcut: () => run(() => null),
    /** The accelerator held now; null when none. */
    registered: () => registered,
  };
}
