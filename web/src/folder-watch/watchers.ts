// Watcher records of the automatic folders and their repair when the settings load (which also
// moves the old single-folder form into the watcher "fw-default").
import { randomBase36 } from "../db/ids";

export const FOLDER_WATCH_ACTIONS = [
  "image.ocr",
  "image.compress",
  "pdf.compress",
  "pdf.merge",
  "image.cleanup.stripMeta",
  "image.cleanup.preset",
] as const;

export type FolderWatchAction = (typeof FOLDER_WATCH_ACTIONS)[number];

const ACTION_LABELS: Readonly<Record<FolderWatchAction, string>> = {
  "image.ocr": "识别文字",
  "image.compress": "压小图片",
  "pdf.compress": "压小 PDF",
  "pdf.merge": "攒齐合并 PDF",
  "image.cleanup.stripMeta": "洗掉隐藏信息",
  "image.cleanup.preset": "按标记去角标",
};

/** What an action does, in a few words; an unknown action reads "自动办". */
export const folderWatchActionLabel = (action: string): string =>
  ACTION_LABELS[action as FolderWatchAction] ?? "自动办";
export type CompressLevel = "standard" | "strong";

export interface FolderWatcher {
  id: string;
  path: string;
  action: FolderWatchAction;
  presetId: string;
  outputSubdir: string;
  boundFromRoute: string;
  imageCompressLevel: CompressLevel;
  pdfCompressLevel: CompressLevel;
  batchWindowSec: number;
}

export interface FolderWatchSettings {
  enabled: boolean;
  settleSeconds: number;
  watchers: FolderWatcher[];
}

export const MAX_WATCHERS = 8;
export const DEFAULT_WATCHER_ID = "fw-default";
export const DEFAULT_OUTPUT_SUBDIR = "自动输出";

export function newWatcherId(now = Date.now()): string {
  return `fw-${now.toString(36)}-${randomBase36(6)}`;
}

export function defaultWatcher(id = DEFAULT_WATCHER_ID): FolderWatcher {
  return {
    id,
    path: "",
    action: "image.compress",
    presetId: "",
    outputSubdir: DEFAULT_OUTPUT_SUBDIR,
    boundFromRoute: "",
    imageCompressLevel: "standard",
    pdfCompressLevel: "standard",
    batchWindowSec: 10,
  };
}

export function defaultFolderWatch(): FolderWatchSettings {
  return { enabled: false, settleSeconds: 3, watchers: [defaultWatcher()] };
}

/** A whole number in [min, max] after rounding down, else the fallback. */
export function intInRange(v: unknown, min: number, max: number, fallback: number): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return fallback;
  const n = Math.floor(v);
  return n >= min && n <= max ? n : fallback;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const level = (v: unknown): CompressLevel => (v === "strong" ? "strong" : "standard");
const isRecord = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);

export function repairWatcher(
  raw: Record<string, unknown>,
  index: number,
  batchWindowSec?: unknown,
): FolderWatcher {
  const id = text(raw.id).trim();
  return {
    id: id || `fw-migrated-${index}`,
    path: text(raw.path),
    action: (FOLDER_WATCH_ACTIONS as readonly unknown[]).includes(raw.action)
      ? (raw.action as FolderWatchAction)
      : "image.compress",
    presetId: text(raw.presetId),
    outputSubdir: typeof raw.outputSubdir === "string" ? raw.outputSubdir : DEFAULT_OUTPUT_SUBDIR,
    boundFromRoute: text(raw.boundFromRoute),
    imageCompressLevel: level(raw.imageCompressLevel),
    pdfCompressLevel: level(raw.pdfCompressLevel),
    batchWindowSec: intInRange(batchWindowSec ?? raw.batchWindowSec, 3, 60, 10),
  };
}

/** Whether the stored group holds more watchers than the list may: the repair cuts it. */
export function folderWatchOverCap(value: unknown): boolean {
  if (!isRecord(value) || !Array.isArray(value.watchers)) return false;
  return value.watchers.filter(isRecord).length > MAX_WATCHERS;
}

/** The group rebuilt from a stored value; anything but an object is the default group. */
export function repairFolderWatch(value: unknown): FolderWatchSettings {
  if (!isRecord(value)) return defaultFolderWatch();
  let watchers: FolderWatcher[];
  if (Array.isArray(value.watchers)) {
    watchers = value.watchers
      .map((w, i) => (isRecord(w) ? repairWatcher(w, i) : null))
      .filter((w): w is FolderWatcher => w !== null)
      .slice(0, MAX_WATCHERS);
    if (watchers.length === 0) watchers = [defaultWatcher()];
  } else {
    watchers = [repairWatcher({ ...value, id: DEFAULT_WATCHER_ID }, 0, 10)];
  }
  return {
    enabled: typeof value.enabled === "boolean" ? value.enabled : false,
    settleSeconds: intInRange(value.settleSeconds, 1, 30, 3),
    watchers,
  };
}
