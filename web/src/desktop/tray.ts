// The tray icon of the main window: made once, rebuilt whenever the active tasks, the routes or
// the automatic folders change (never on mere progress), and its choices carried out.
import type { TaskRecord } from "../db/tasks";
import type { AppSettings } from "../settings";
import type { TrayChoice, TrayOptions } from "../shell-api/desktop";
import {
  buildTrayModel,
  TRAY_ID,
  type TrayAction,
  trayActionOf,
  type TrayState,
} from "./tray-model";

export interface TrayDeps {
  tray: {
    ensure(options: TrayOptions): Promise<void>;
    update(options: TrayOptions): Promise<void>;
    onChosen(handler: (choice: TrayChoice) => void): Promise<() => void>;
  };
  queue: {
    getActive(): readonly TaskRecord[];
    subscribeStructural(listener: () => void): () => void;
  };
  settings: {
    get(): AppSettings;
    subscribe(listener: () => void): () => void;
  };
  routes: {
    getSnapshot(): readonly { id: string; title: string }[];
    subscribe(listener: () => void): () => void;
  };
  folderWatch: {
    get(): { watching: boolean; lastEvent: { summary: string } | null };
    subscribe(listener: () => void): () => void;
  };
  /** Carries out a chosen item; `time` is the choice's X server time (0: none). */
  act(action: TrayAction, time: number): Promise<void>;
}

const SHOW_ITEM = "show";

export function createTray(deps: TrayDeps) {
  let ensuring: Promise<void> | null = null;
  let made = false;

  const state = (active: readonly TaskRecord[]): TrayState => {
    const { folderWatch } = deps.settings.get();
    const activity = deps.folderWatch.get();
    return {
      active,
      folderWatch: {
        enabled: folderWatch.enabled,
        hasFolder: folderWatch.watchers.some((w) => w.path.trim() !== ""),
        watching: activity.watching,
        lastSummary: activity.lastEvent?.summary ?? null,
      },
      routes: deps.routes.getSnapshot(),
    };
  };
  const activeTasks = (): readonly TaskRecord[] => {
    try {
      return deps.queue.getActive();
    } catch {
      return [];
    }
  };
  const options = (active: readonly TaskRecord[]): TrayOptions => ({
    id: TRAY_ID,
    activateItem: SHOW_ITEM,
    ...buildTrayModel(state(active)),
  });

  const onChoice = (choice: TrayChoice) => {
    if (choice.trayId !== TRAY_ID) return;
    const action = trayActionOf(choice.itemId);
    if (!action) return;
    deps.act(action, choice.time).catch((e: unknown) => console.warn("[tray] 菜单操作失败", e));
  };

  /** One tray per window: concurrent callers share the creation; a failed one is tried again. */
  function ensureSystemTray(): Promise<void> {
    if (made) return Promise.resolve();
    ensuring ??= (async () => {
      const unlisten = await deps.tray.onChosen(onChoice);
      try {
        await deps.tray.ensure(options(activeTasks()));
        made = true;
      } catch (e) {
        unlisten();
        ensuring = null;
        throw e;
      }
    })();
    return ensuring;
  }

  /** Title, tooltip and menu from `active`; errors ignored (the tray keeps its last state). */
  function updateTrayTasks(active: readonly TaskRecord[]): void {
    if (!made) return;
    deps.tray.update(options(active)).catch(() => {});
  }

  function refreshTrayMenu(): void {
    updateTrayTasks(activeTasks());
  }

  /** Rebuilds on a change of the active tasks, routes or automatic folders; returns the stop. */
  function bindTrayTaskLines(): () => void {
    let last = "";
    const refreshOnChange = () => {
      const active = activeTasks();
      const key = JSON.stringify(options(active));
      if (key === last) return;
      last = key;
      updateTrayTasks(active);
    };
    const stops = [
      deps.queue.subscribeStructural(refreshOnChange),
      deps.routes.subscribe(refreshOnChange),
      deps.settings.subscribe(refreshOnChange),
      deps.folderWatch.subscribe(refreshOnChange),
    ];
    refreshOnChange();
    return () => {
      for (const stop of stops) stop();
    };
  }

  return { ensureSystemTray, updateTrayTasks, refreshTrayMenu, bindTrayTaskLines };
}

export type Tray = ReturnType<typeof createTray>;
