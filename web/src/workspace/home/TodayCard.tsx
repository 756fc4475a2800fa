// The home page's today card: the automatic folders at a glance, and what the queue did today.
import { ChevronRight } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";

import {
  folderWatchActivity,
  type FolderWatchActivityStore,
  folderWatchHomeLine,
} from "../../folder-watch/activity";
import { withDefaultSubdirs } from "../../folder-watch/section-logic";
import { GUIDE_IDS } from "../../kit/guide-ids";
import { settingsStore } from "../../settings";
import { type TaskQueue, taskQueue } from "../../tasks";
import { requestOpenSettings } from "../navigation";
import { useTaskListShape } from "../tasks-view/use-tasks";
import { startOfLocalDay } from "../time-texts";
import { todaySummary } from "./today";

export interface TodayCardDeps {
  queue: TaskQueue;
  settings: Pick<typeof settingsStore, "get" | "subscribe" | "setPath">;
  activity: FolderWatchActivityStore;
  openFolderWatchSettings(): void;
}

const defaultDeps = (): TodayCardDeps => ({
  queue: taskQueue,
  settings: settingsStore,
  activity: folderWatchActivity,
  openFolderWatchSettings: () => requestOpenSettings({ focus: "folder-watch" }),
});

const FLASH_MS = 700;
const DAY_MS = 86_400_000;

/** The time now, renewed at each local midnight so the day's counts start over. */
function useToday(): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const next = startOfLocalDay(now) + DAY_MS - now + 1000;
    const timer = setTimeout(() => setNow(Date.now()), next);
    return () => clearTimeout(timer);
  }, [now]);
  return now;
}

export function TodayCard({
  onOpenTask,
  deps: given,
}: {
  onOpenTask: (taskId: string) => void;
  deps?: Partial<TodayCardDeps>;
}) {
  const [deps] = useState(() => ({ ...defaultDeps(), ...given }));
  const tasks = useTaskListShape(deps.queue);
  const now = useToday();
  const summary = todaySummary(tasks, Math.max(now, Date.now()));
  return (
    <section className="qb-today">
      <AutoFolderRow deps={deps} />
      {summary.text &&
        (summary.openTaskId ? (
          <button
            type="button"
            className="qb-today-summary is-button"
            title="打开任务"
            onClick={() => onOpenTask(summary.openTaskId!)}
          >
            {summary.text}
            <ChevronRight size={14} aria-hidden="true" />
          </button>
        ) : (
          <p className="qb-today-summary">{summary.text}</p>
        ))}
    </section>
  );
}

function AutoFolderRow({ deps }: { deps: TodayCardDeps }) {
  const settings = useSyncExternalStore(deps.settings.subscribe, deps.settings.get);
  const activity = useSyncExternalStore(deps.activity.subscribe, deps.activity.get);
  const fw = settings.folderWatch;
  const hasFolder = fw.watchers.some((w) => w.path.trim());
  const flash = useTakenFlash(deps.activity);

  let text = "试试自动文件夹 · 丢进去就办";
  if (fw.enabled) text = folderWatchHomeLine(activity);
  else if (hasFolder) text = "自动文件夹已关";

  const toggle = () => {
    if (fw.enabled) {
      void deps.settings.setPath("folderWatch.enabled", false);
      return;
    }
    if (!hasFolder) {
      deps.openFolderWatchSettings();
      return;
    }
    const list = withDefaultSubdirs(fw.watchers);
    if (list.some((w, i) => w !== fw.watchers[i]))
      void deps.settings.setPath("folderWatch.watchers", list);
    void deps.settings.setPath("folderWatch.enabled", true);
  };

  const watching = fw.enabled && activity.watching;
  return (
    <div
      className={`qb-today-folder${flash ? " is-flash" : ""}`}
      data-guide={GUIDE_IDS.homeAutofolder}
    >
      <button
        type="button"
        className="qb-today-folder-text"
        title="改文件夹或动作"
        onClick={deps.openFolderWatchSettings}
      >
        <span
          className={`qb-today-dot${watching ? " is-watching" : fw.enabled ? " is-on" : ""}`}
          aria-hidden="true"
        />
        <span>{text}</span>
      </button>
      <label className="qb-today-switch">
        <input
          type="checkbox"
          role="switch"
          aria-label="自动文件夹"
          checked={fw.enabled}
          onChange={toggle}
        />
        <span aria-hidden="true" />
      </label>
    </div>
  );
}

/** True for a moment each time an automatic folder takes a file. */
function useTakenFlash(activity: FolderWatchActivityStore): boolean {
  const [flash, setFlash] = useState(false);
  const seen = useRef(activity.get().lastEvent);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = activity.subscribe(() => {
      const last = activity.get().lastEvent;
      if (last === seen.current) return;
      seen.current = last;
      if (last?.kind !== "enqueued") return;
      setFlash(true);
      clearTimeout(timer);
      timer = setTimeout(() => setFlash(false), FLASH_MS);
    });
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [activity]);
  return flash;
}
