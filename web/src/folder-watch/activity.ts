// What the automatic folders have been doing this session: one record shared by the settings
// section, the tray, the mascot and the home page, with the texts they show.
import type { FolderWatchSettings } from "./watchers";

export interface FolderWatchEvent {
  kind: "enqueued" | "done" | "failed";
  fileName: string;
  at: number;
  summary: string;
}

export interface FolderWatchActivity {
  watching: boolean;
  watchPath: string;
  /** Milliseconds since the epoch; 0 while not watching. */
  watchingSince: number;
  lastEvent: FolderWatchEvent | null;
  sessionDone: number;
  sessionFailed: number;
  sessionEnqueued: number;
}

type Listener = () => void;

export function createFolderWatchActivity(now: () => number = Date.now) {
  let state: FolderWatchActivity = {
    watching: false,
    watchPath: "",
    watchingSince: 0,
    lastEvent: null,
    sessionDone: 0,
    sessionFailed: 0,
    sessionEnqueued: 0,
  };
  const listeners = new Set<Listener>();
  // The empty tip: shown at most once per watching period, never after any work.
  let tipShownFor = -1;
  let hadWork = false;

  const update = (next: FolderWatchActivity) => {
    state = next;
    for (const l of [...listeners]) {
      try {
        l();
      } catch (e) {
        console.warn("[folderWatch] listener failed", e);
      }
    }
  };
  const note = (
    kind: FolderWatchEvent["kind"],
    fileName: string,
    summary: string,
    counter: "sessionDone" | "sessionFailed" | "sessionEnqueued",
  ) =>
    update({
      ...state,
      lastEvent: { kind, fileName, at: now(), summary },
      [counter]: state[counter] + 1,
    });

  return {
    get: (): FolderWatchActivity => state,
    subscribe(listener: Listener): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setListening(on: boolean, path: string): void {
      if (on === state.watching && path === state.watchPath) return;
      const fresh = on && !state.watching;
      if (fresh) hadWork = false;
      update({
        ...state,
        ...(fresh && { lastEvent: null, sessionDone: 0, sessionFailed: 0, sessionEnqueued: 0 }),
        watching: on,
        watchPath: path,
        watchingSince: on ? (state.watching ? state.watchingSince : now()) : 0,
      });
    },
    noteEnqueued: (name: string) => note("enqueued", name, `刚接住 · ${name}`, "sessionEnqueued"),
    noteDone: (name: string) => note("done", name, `刚办好 · ${name}`, "sessionDone"),
    noteFailed: (name: string, text?: string) =>
      note("failed", name, text?.trim() || `这张没成 · ${name}`, "sessionFailed"),
    noteHadWork(): void {
      hadWork = true;
    },
    /** The tip for a quiet watcher, once per watching period; null when it is not yet due. */
    pickEmptyTip(settings: FolderWatchSettings): string | null {
      const watcher = settings.watchers.find((w) => w.path.trim());
      if (!settings.enabled || !watcher || !state.watching) return null;
      if (hadWork || state.lastEvent || tipShownFor === state.watchingSince) return null;
      if (now() - state.watchingSince < EMPTY_TIP_AFTER_MS) return null;
      tipShownFor = state.watchingSince;
      return emptyTipText(watcher.action, watcher.outputSubdir.trim());
    },
  };
}

export type FolderWatchActivityStore = ReturnType<typeof createFolderWatchActivity>;

export const EMPTY_TIP_AFTER_MS = 40_000;

function emptyTipText(action: string, subdir: string): string {
  if (action === "image.cleanup.preset")
    return `带角标的图丢进来就抹，净图在「${subdir || "清角标"}」（手抹跟源目录，不是同一处）。`;
  if (subdir) return `自动文件夹开着，丢进来试试？办完在「${subdir}」。`;
  return "自动文件夹开着，丢张图试试？";
}

export function formatFolderWatchAgo(at: number, now: number = Date.now()): string {
  const s = Math.max(0, Math.floor((now - at) / 1000));
  if (s < 15) return "刚刚";
  if (s < 60) return `${s} 秒前`;
  if (s < 3600) return `${Math.floor(s / 60)} 分钟前`;
  if (s < 86_400) return `${Math.floor(s / 3600)} 小时前`;
  return `${Math.floor(s / 86_400)} 天前`;
}

/** The line under the switch (and in the tray); "" while off. */
export function folderWatchStatusText(
  settings: FolderWatchSettings,
  activity: FolderWatchActivity,
  now: number = Date.now(),
): string {
  if (!settings.enabled) return "";
  if (!settings.watchers.some((w) => w.path.trim())) return "先选文件夹";
  const last = activity.lastEvent;
  if (!activity.watching && !last) return "打开中…";
  if (last) return `${last.summary}（${formatFolderWatchAgo(last.at, now)}）`;
  return "看着呢";
}

export function folderWatchHomeLine(activity: FolderWatchActivity): string {
  return activity.lastEvent?.summary ?? "自动文件夹开着";
}

export const isFolderWatchTask = (params: Record<string, unknown> | undefined): boolean =>
  params?.fromFolderWatch === true;

// The window's one record.
export const folderWatchActivity = createFolderWatchActivity();
export const getFolderWatchActivity = () => folderWatchActivity.get();
export const subscribeFolderWatchActivity = (l: Listener) => folderWatchActivity.subscribe(l);
export const setFolderWatchListening = (on: boolean, path: string) =>
  folderWatchActivity.setListening(on, path);
export const noteFolderWatchEnqueued = (name: string) => folderWatchActivity.noteEnqueued(name);
export const noteFolderWatchDone = (name: string) => folderWatchActivity.noteDone(name);
export const noteFolderWatchFailed = (name: string, text?: string) =>
  folderWatchActivity.noteFailed(name, text);
export const noteFolderWatchHadWork = () => folderWatchActivity.noteHadWork();
export const pickFolderWatchEmptyTip = (settings: FolderWatchSettings) =>
  folderWatchActivity.pickEmptyTip(settings);
