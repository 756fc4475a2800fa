// Whether each spotlight tour was finished (or skipped), in local storage.
import { readLocal, removeLocal, writeLocal } from "../kit/storage";
import { createSignal } from "./signal";

export type TourName = "home" | "routes";

const DONE_KEYS: Record<TourName, string> = {
  home: "quillbox-home-guide-done-v3",
  routes: "quillbox-routes-guide-done-v2",
};

// Flags of earlier versions, only ever removed.
const OLD_KEYS: Record<TourName, string[]> = {
  home: ["quillbox-home-guide-done-v2"],
  routes: ["quillbox-routes-guide-done", "quillbox-routes-intro-dismissed"],
};

const rearmed = createSignal();

export function isTourDone(tour: TourName): boolean {
  return readLocal(DONE_KEYS[tour]) === "1";
}

export function markTourDone(tour: TourName): void {
  writeLocal(DONE_KEYS[tour], "1");
  for (const key of OLD_KEYS[tour]) removeLocal(key);
}

/** Clears every tour flag, old ones included; the home shows its tour again. */
export function resetTours(): void {
  for (const tour of ["home", "routes"] as const) {
    removeLocal(DONE_KEYS[tour]);
    for (const key of OLD_KEYS[tour]) removeLocal(key);
  }
  rearmed.emit();
}

export const onToursReset = rearmed.subscribe;
