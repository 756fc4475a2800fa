// The settings store of one window: the tree in memory, its rows in `app_settings`.
import type { Database } from "../db/database";
import { deleteAllSettings, readAllSettings, upsertSetting } from "../db/settings-table";
import { PAGE_VERSION } from "../update/version";
import { type AppSettings, defaultSettings, type UiScale } from "./defaults";
import { buildSettings } from "./repair";
import { splitPath, withPath } from "./tree";

export const UI_SCALE_STEPS = [100, 125, 150] as const;
export type ScalePercent = (typeof UI_SCALE_STEPS)[number];

/** What the store does to the document; absent in tests of the tree alone. */
export interface SettingsAppearance {
  applyAll(s: AppSettings): void;
  applyTheme(s: AppSettings, transition: boolean): void;
  applyDensity(s: AppSettings): void;
  applyScale(s: AppSettings): void;
  effectiveScale(s: AppSettings): ScalePercent;
  /** Window-wide listeners (colour scheme, scale keys, resize); called once per window. */
  bind(store: SettingsStore): void;
}

export interface SettingsStoreDeps {
  database: () => Promise<Database>;
  runningVersion: () => Promise<string>;
  appearance?: SettingsAppearance;
}

export interface SettingsStore {
  init(): Promise<void>;
  get(): AppSettings;
  isReady(): boolean;
  subscribe(listener: () => void): () => void;
  setPath(path: string, value: unknown): Promise<void>;
  reset(): Promise<void>;
  revalidate(): Promise<void>;
  bumpUiScale(step: number): Promise<void>;
  resetUiScale(): Promise<void>;
}

export function createSettingsStore(deps: SettingsStoreDeps): SettingsStore {
  let state: AppSettings = defaultSettings();
  let ready = false;
  let loading: Promise<void> | null = null;
  let bound = false;
  const listeners = new Set<() => void>();
  const appearance = deps.appearance;

  const notify = () => {
    for (const l of [...listeners]) {
      try {
        l();
      } catch (e) {
        console.error("[settings] listener failed", e);
      }
    }
  };

  const readRows = async (): Promise<Map<string, unknown>> =>
    readAllSettings(await deps.database());
  const runningVersion = () => deps.runningVersion().catch(() => PAGE_VERSION);

  // True when the rows were read; false when the store fell back to the defaults.
  async function load(): Promise<boolean> {
    let rows: Map<string, unknown> | null = null;
    try {
      rows = await readRows();
    } catch (e) {
      console.warn("[settings] 读取设置失败，使用默认设置", e);
    }
    const built = buildSettings(rows, await runningVersion());
    state = built.settings;
    if (rows) {
      const db = await deps.database();
      for (const [path, value] of built.writeBack) {
        await upsertSetting(db, path, value).catch((e) =>
          console.warn(`[settings] 写回 ${path} 失败`, e),
        );
      }
    }
    ready = true;
    appearance?.applyAll(state);
    if (appearance && !bound) {
      bound = true;
      appearance.bind(store);
    }
    notify();
    return rows !== null;
  }

  const store: SettingsStore = {
    init() {
      if (!loading) {
        const run = load().then((readOk) => {
          // Defaults after a failed read are not a load: the boot's retry reads again.
          if (!readOk && loading === run) loading = null;
        });
        loading = run;
      }
      return loading;
    },

    get: () => state,
    isReady: () => ready,

    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    async setPath(path, value) {
      if (!splitPath(path)) throw new Error(`invalid settings path: ${path}`);
      // The program has one update channel, whatever a caller asks for.
      const stored = path === "update.channel" ? "stable" : value;
      state = withPath(state, path, stored);
      if (path === "appearance.theme") appearance?.applyTheme(state, true);
      else if (path === "appearance.density") appearance?.applyDensity(state);
      else if (path === "appearance.uiScale") appearance?.applyScale(state);
      notify();
      await upsertSetting(await deps.database(), path, stored);
    },

    async reset() {
      const keepOnboarding = state.onboarding.completed === true;
      const db = await deps.database();
      await deleteAllSettings(db);
      state = defaultSettings();
      try {
        if (keepOnboarding) {
          state = withPath(state, "onboarding.completed", true);
          await upsertSetting(db, "onboarding.completed", true);
        }
      } finally {
        appearance?.applyAll(state);
        notify();
      }
    },

    async revalidate() {
      if (!ready) return;
      let rows: Map<string, unknown>;
      try {
        rows = await readRows();
      } catch (e) {
        console.warn("[settings] 重新读取设置失败", e);
        return;
      }
      state = buildSettings(rows, await runningVersion()).settings;
      appearance?.applyAll(state);
      notify();
    },

    bumpUiScale(step) {
      const current = appearance?.effectiveScale(state) ?? fixedScale(state.appearance.uiScale);
      const i = UI_SCALE_STEPS.indexOf(current);
      const next = Math.min(
        UI_SCALE_STEPS.length - 1,
        Math.max(0, (i < 0 ? 0 : i) + Math.trunc(step)),
      );
      return store.setPath("appearance.uiScale", UI_SCALE_STEPS[next]);
    },

    resetUiScale() {
      return store.setPath("appearance.uiScale", "auto");
    },
  };
  return store;
}

function fixedScale(s: UiScale): ScalePercent {
  return s === "auto" ? 100 : s;
}
