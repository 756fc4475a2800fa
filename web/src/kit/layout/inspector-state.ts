// The inspector's remembered state: open or closed per tool, one width for every tool, and the
// settings shortcut that toggles it.
import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";

import { matchesShortcut } from "../../settings";
import { useSettings } from "../../settings/use-settings";
import { readLocal, writeLocal } from "../storage";

export const INSPECTOR_WIDTH_KEY = "quillbox-inspector-width";
export const INSPECTOR_OPEN_PREFIX = "quillbox-inspector-open:";
export const INSPECTOR_DEFAULT_WIDTH = 320;
export const INSPECTOR_MIN_WIDTH = 260;
export const INSPECTOR_MAX_WIDTH = 560;
export const INSPECTOR_KEY_STEP = 16;

export function clampInspectorWidth(width: number): number {
  if (!Number.isFinite(width)) return INSPECTOR_DEFAULT_WIDTH;
  return Math.min(INSPECTOR_MAX_WIDTH, Math.max(INSPECTOR_MIN_WIDTH, Math.round(width)));
}

const listeners = new Set<() => void>();
const notify = () => listeners.forEach((l) => l());

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || e.key === INSPECTOR_WIDTH_KEY || e.key.startsWith(INSPECTOR_OPEN_PREFIX))
      listener();
  };
  window.addEventListener("storage", onStorage);
  return () => {
    listeners.delete(listener);
    window.removeEventListener("storage", onStorage);
  };
}

export function readInspectorWidth(): number {
  const raw = readLocal(INSPECTOR_WIDTH_KEY);
  return raw === null || raw.trim() === "" ? INSPECTOR_DEFAULT_WIDTH : clampInspectorWidth(+raw);
}

export function storeInspectorWidth(width: number): void {
  writeLocal(INSPECTOR_WIDTH_KEY, String(clampInspectorWidth(width)));
  notify();
}

/** The width shared by the inspectors of all tools. */
export function useInspectorWidth(): [number, (width: number) => void] {
  const width = useSyncExternalStore(subscribe, readInspectorWidth);
  return [width, storeInspectorWidth];
}

const readOpen = (key: string) => readLocal(INSPECTOR_OPEN_PREFIX + key) !== "false";

/** Whether the inspector of `key` is open (open until the user closes it), and its setter. */
export function useInspectorOpen(
  key: string,
): [boolean, (open: boolean | ((open: boolean) => boolean)) => void] {
  const open = useSyncExternalStore(subscribe, () => readOpen(key));
  const setOpen = useCallback(
    (next: boolean | ((open: boolean) => boolean)) => {
      const value = typeof next === "function" ? next(readOpen(key)) : next;
      writeLocal(INSPECTOR_OPEN_PREFIX + key, value ? "true" : "false");
      notify();
    },
    [key],
  );
  return [open, setOpen];
}

/** The settings' inspector shortcut, or null while it is switched off. */
export function useInspectorShortcutKey(): string | null {
  const { inspectorPanelShortcut, inspectorPanelShortcutKey } = useSettings().behavior;
  return inspectorPanelShortcut ? inspectorPanelShortcutKey : null;
}

/** Calls `onToggle` on the inspector shortcut while the setting has it switched on. */
export function useInspectorShortcut(onToggle: () => void): void {
  const key = useInspectorShortcutKey();
  const latest = useRef(onToggle);
  latest.current = onToggle;
  useEffect(() => {
    if (key === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.repeat || !matchesShortcut(e, key, true)) return;
      e.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [key]);
}
