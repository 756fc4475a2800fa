// Shortcut key settings: one lower-case letter a-z or a backslash, pressed with Cmd on macOS
// (Ctrl elsewhere) and without Alt.
const BACKSLASH = "\\";

function normalizeOnce(v: unknown): string | null {
  if (typeof v !== "string") return null;
  const k = v.trim().toLowerCase();
  if (k === "backslash" || k === BACKSLASH) return BACKSLASH;
  return /^[a-z]$/.test(k) ? k : null;
}

export function normalizeShortcutKey(value: unknown, fallback: string): string {
  return normalizeOnce(value) ?? normalizeOnce(fallback) ?? BACKSLASH;
}

export function isMacPlatform(): boolean {
  return /Mac/i.test(globalThis.navigator?.platform ?? "");
}

export interface KeyLike {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

export function matchesShortcut(
  e: KeyLike,
  key: string,
  enabled: boolean,
  mac = isMacPlatform(),
): boolean {
  if (!enabled || e.altKey || !(mac ? e.metaKey : e.ctrlKey)) return false;
  if (key === BACKSLASH) return e.key === BACKSLASH || e.code === "Backslash";
  return e.key.toLowerCase() === key;
}

export function shortcutLabel(key: string, mac = isMacPlatform()): string {
  return `${mac ? "⌘" : "Ctrl"} ${key === BACKSLASH ? BACKSLASH : key.toUpperCase()}`;
}
