// The one-time shortcut hints' timing: shown after a delay, gone after their life (which pauses
// while the pointer is over them), and the Markdown editor's announcement of its save hint.
import { useSyncExternalStore } from "react";

import { createSignal } from "./signal";

export const SEARCH_COACH = { key: "coach-search-shortcut", delayMs: 480 } as const;
export const SAVE_COACH = { key: "coach-markdown-save", delayMs: 520 } as const;
export const COACH_LIFE_MS = 6000;

export interface CoachClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: CoachClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface CoachTimer {
  pause(): void;
  resume(): void;
  /** Ends it early: closed, or its shortcut pressed. */
  dismiss(): void;
  /** Stops without an end, as when its conditions no longer hold before it showed. */
  cancel(): void;
}

/** `onShow` after `delayMs`; `onEnd` once when its life is over or it is dismissed. */
export function startCoach(
  delayMs: number,
  handlers: { onShow(): void; onEnd(): void },
  clock: CoachClock = realClock,
): CoachTimer {
  let shown = false;
  let ended = false;
  let remaining = COACH_LIFE_MS;
  let since = 0;
  let handle: unknown = clock.setTimeout(() => {
    shown = true;
    handlers.onShow();
    live();
  }, delayMs);
  const live = () => {
    since = clock.now();
    handle = clock.setTimeout(end, remaining);
  };
  const end = () => {
    if (ended) return;
    ended = true;
    clock.clearTimeout(handle);
    handlers.onEnd();
  };
  return {
    pause() {
      if (!shown || ended || handle === null) return;
      clock.clearTimeout(handle);
      handle = null;
      remaining -= clock.now() - since;
    },
    resume() {
      if (!shown || ended || handle !== null) return;
      live();
    },
    dismiss: () => (shown ? end() : undefined),
    cancel() {
      ended = true;
      clock.clearTimeout(handle);
    },
  };
}

// The Markdown editor tells while it offers the global save shortcut.
let saveHintActive = 0;
const saveHintChanged = createSignal();

/** Called by the editor while shown; answers the withdrawal. */
export function announceSaveHint(): () => void {
  saveHintActive++;
  saveHintChanged.emit();
  let withdrawn = false;
  return () => {
    if (withdrawn) return;
    withdrawn = true;
    saveHintActive--;
    saveHintChanged.emit();
  };
}

export const saveHintIsActive = (): boolean => saveHintActive > 0;

export function useSaveHintActive(): boolean {
  return useSyncExternalStore(saveHintChanged.subscribe, saveHintIsActive);
}
