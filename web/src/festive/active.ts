// Today's festival, forced by the preview flag; the window's decoration follows it while on and
// is re-evaluated on a settings change, the preview event and each local midnight.
import { useSyncExternalStore } from "react";

import { type BootSeams, defaultSeams, FESTIVE_PREVIEW_KEY } from "../app/seams";
import { settingsStore } from "../settings";
import { type Festival, festivalByName, festivalOn } from "./festivals";

export const FESTIVE_PREVIEW_EVENT = "quillbox-festive-preview-change";

function previewName(): string | null {
  try {
    return window.sessionStorage.getItem(FESTIVE_PREVIEW_KEY);
  } catch {
    return null;
  }
}

/** The festival of `date` (the previewed one while the preview flag names one), decoration on or off. */
export function activeFestival(date?: Date): Festival | null {
  const preview = previewName();
  return (preview ? festivalByName(preview) : null) ?? festivalOn(date);
}

/** The festival decorating the window now: none while the decoration is off. */
function decoratingFestival(): Festival | null {
  return settingsStore.get().appearance.festiveDecor === false ? null : activeFestival();
}

function msToNextMidnight(now = new Date()): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return next.getTime() - now.getTime() + 50;
}

let current: Festival | null = null;
const listeners = new Set<() => void>();
let stop: (() => void) | null = null;

function refresh(): void {
  const next = decoratingFestival();
  if (next?.key === current?.key) return;
  current = next;
  for (const l of [...listeners]) l();
}

function start(): () => void {
  let timer: ReturnType<typeof setTimeout>;
  const arm = () => {
    timer = setTimeout(() => {
      refresh();
      arm();
    }, msToNextMidnight());
  };
  arm();
  const unsubscribe = settingsStore.subscribe(refresh);
  window.addEventListener(FESTIVE_PREVIEW_EVENT, refresh);
  return () => {
    clearTimeout(timer);
    unsubscribe();
    window.removeEventListener(FESTIVE_PREVIEW_EVENT, refresh);
  };
}

export const festiveStore = {
  get: (): Festival | null => current,
  subscribe(listener: () => void): () => void {
    if (listeners.size === 0) {
      current = decoratingFestival();
      stop = start();
    }
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0) {
        stop?.();
        stop = null;
      }
    };
  },
};

export function useActiveFestival(): Festival | null {
  return useSyncExternalStore(festiveStore.subscribe, festiveStore.get);
}

/** The document's festival marks: data attributes and the two accent colours. */
export function applyFestiveDecor(
  festival: Festival | null,
  root = document.documentElement,
): void {
  if (!festival) {
    delete root.dataset.festival;
    delete root.dataset.festivalMood;
    root.style.removeProperty("--festive-accent");
    root.style.removeProperty("--festive-accent-2");
    return;
  }
  root.dataset.festival = festival.id;
  root.dataset.festivalMood = festival.mood;
  root.style.setProperty("--festive-accent", festival.accents[0]);
  root.style.setProperty("--festive-accent-2", festival.accents[1]);
}

export function installFestiveSeams(seams: BootSeams = defaultSeams): void {
  seams.activeFestival = activeFestival;
}
