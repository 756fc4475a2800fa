import { useSyncExternalStore } from "react";

import { updateUi, type UpdateUiState } from "./store";

/** This window's update interface, re-rendering on every change. */
export function useUpdateUi(): UpdateUiState {
  return useSyncExternalStore(updateUi.subscribe, updateUi.get);
}

/** An available update for the sidebar's notice; null while there is none. */
export function useUpdateNotice(): { open(): void } | null {
  const { available } = useUpdateUi();
  return available.active ? { open: () => updateUi.openFloatingFromAvailable() } : null;
}
