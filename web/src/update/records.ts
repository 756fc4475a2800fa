// What outlives a window: the downloaded package waiting to be installed and the update window's
// hand-over (local storage, shared by the windows), and where the panel and toast were dragged
// (session storage). Unreadable or malformed records count as none.
import type { PackageKind } from "./addresses";
import type { UpdateCheckResult } from "./check";
import { isOlderVersion } from "./version";

export const PENDING_PACKAGE_KEY = "quillbox.update.pendingPackage";
export const UPDATE_WINDOW_PAYLOAD_KEY = "quillbox-update-window-payload";
export const PANEL_POS_KEY = "quillbox-update-panel-pos";
export const TOAST_POS_KEY = "quillbox-update-toast-pos";

export interface PendingPackage {
  installerPath: string;
  version: string;
  result: UpdateCheckResult;
  kind?: PackageKind;
}

export interface UpdateWindowPayload {
  result: UpdateCheckResult;
  promptInstallWhenReady: boolean;
  startedAt: number;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function readJson(storage: () => Store, key: string): unknown {
  try {
    const raw = storage().getItem(key);
    return raw === null ? undefined : (JSON.parse(raw) as unknown);
  } catch {
    return undefined;
  }
}

function writeJson(storage: () => Store, key: string, value: unknown): void {
  try {
    storage().setItem(key, JSON.stringify(value));
  } catch (e) {
    console.warn(`[update] 无法保存 ${key}`, e);
  }
}

function remove(storage: () => Store, key: string): void {
  try {
    storage().removeItem(key);
  } catch {
    // Nothing stored, or nothing reachable: either way it is gone for this window.
  }
}

export function parsePendingPackage(v: unknown): PendingPackage | null {
  if (!isRecord(v) || typeof v.installerPath !== "string" || typeof v.version !== "string")
    return null;
  const r = v.result;
  if (!isRecord(r) || typeof r.status !== "string" || typeof r.currentVersion !== "string")
    return null;
  const kind = v.kind === "macDmg" || v.kind === "windowsSetup" ? v.kind : undefined;
  return {
    installerPath: v.installerPath,
    version: v.version,
    result: r as unknown as UpdateCheckResult,
    ...(kind ? { kind } : {}),
  };
}

/** The record's kind; without one a path ending ".dmg" is a disk image. */
export const pendingKind = (p: PendingPackage): PackageKind =>
  p.kind ?? (p.installerPath.toLowerCase().endsWith(".dmg") ? "macDmg" : "windowsSetup");

export function parseUpdateWindowPayload(v: unknown): UpdateWindowPayload | null {
  if (!isRecord(v) || !isRecord(v.result)) return null;
  return {
    result: v.result as unknown as UpdateCheckResult,
    promptInstallWhenReady: v.promptInstallWhenReady !== false,
    startedAt: typeof v.startedAt === "number" ? v.startedAt : 0,
  };
}

/** The pending package, read through once and then kept in memory for this window. */
export function createPendingStore(storage: () => Store = () => localStorage) {
  let cache: { value: PendingPackage | null } | null = null;
  const api = {
    read(): PendingPackage | null {
      cache ??= { value: parsePendingPackage(readJson(storage, PENDING_PACKAGE_KEY)) };
      return cache.value;
    },
    /** Reads storage again: another window may have written or forgotten the record. */
    reload(): PendingPackage | null {
      let raw: string | null;
      try {
        raw = storage().getItem(PENDING_PACKAGE_KEY);
      } catch {
        return api.read();
      }
      let parsed: unknown;
      try {
        parsed = raw === null ? undefined : JSON.parse(raw);
      } catch {
        parsed = undefined;
      }
      cache = { value: parsePendingPackage(parsed) };
      return cache.value;
    },
    save(p: PendingPackage): void {
      cache = { value: p };
      writeJson(storage, PENDING_PACKAGE_KEY, p);
    },
    forget(): void {
      cache = { value: null };
      remove(storage, PENDING_PACKAGE_KEY);
    },
    /** Forgets the record when the running version is not older than its version. */
    dropOutdated(runningVersion: string): void {
      const p = api.read();
      if (p && !isOlderVersion(runningVersion, p.version)) api.forget();
    },
  };
  return api;
}

export const pendingPackage = createPendingStore();

export function createPayloadStore(storage: () => Store = () => localStorage) {
  return {
    write(result: UpdateCheckResult, promptInstallWhenReady: boolean, now = Date.now()): void {
      writeJson(storage, UPDATE_WINDOW_PAYLOAD_KEY, {
        result,
        promptInstallWhenReady,
        startedAt: now,
      });
    },
    read: (): UpdateWindowPayload | null =>
      parseUpdateWindowPayload(readJson(storage, UPDATE_WINDOW_PAYLOAD_KEY)),
    clear: (): void => remove(storage, UPDATE_WINDOW_PAYLOAD_KEY),
  };
}

const payloads = createPayloadStore();
export const writeUpdateWindowPayload = (
  result: UpdateCheckResult,
  promptInstallWhenReady = true,
) => payloads.write(result, promptInstallWhenReady);
export const readUpdateWindowPayload = () => payloads.read();
export const clearUpdateWindowPayload = () => payloads.clear();

export interface Point {
  x: number;
  y: number;
}

export function readPosition(
  key: string,
  storage: () => Store = () => sessionStorage,
): Point | null {
  const v = readJson(storage, key);
  return isRecord(v) && Number.isFinite(v.x) && Number.isFinite(v.y)
    ? { x: v.x as number, y: v.y as number }
    : null;
}

export function savePosition(
  key: string,
  p: Point,
  storage: () => Store = () => sessionStorage,
): void {
  writeJson(storage, key, { x: p.x, y: p.y });
}
