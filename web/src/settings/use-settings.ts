import { useSyncExternalStore } from "react";

import type { AppSettings } from "./defaults";
import { settingsStore } from "./index";

/** The settings tree, re-rendering on every change. */
export function useSettings(): AppSettings {
  return useSyncExternalStore(settingsStore.subscribe, settingsStore.get);
}
