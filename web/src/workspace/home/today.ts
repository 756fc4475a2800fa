// What the home page's today card says about the queue, counted from local midnight.
import { formatSize } from "../../kit/uploader/size";
import type { TaskRecord } from "../../tasks";
import { startOfLocalDay } from "../time-texts";

export interface TodaySummary {
  /** Empty when there is nothing to tell. */
  text: string;
  /** The task the card opens; undefined when the card is no button. */
  openTaskId?: string;
}

const SAVING_KINDS = new Set(["pdf.compress", "image.compress"]);

function savedBytes(task: TaskRecord): number {
  const before = Number(task.params?.compressBefore);
  const after = Number(task.params?.compressAfter);
  if (!Number.isFinite(before) || !Number.isFinite(after)) return 0;
  return Math.max(0, before - after);
}

/** `tasks` newest first, as the queue keeps them. */
export function todaySummary(tasks: readonly TaskRecord[], now: number): TodaySummary {
  const midnight = startOfLocalDay(now);
  const today = (t: TaskRecord) => t.finishedAt !== undefined && t.finishedAt >= midnight;
  let done = 0;
  let saved = 0;
  const running: TaskRecord[] = [];
  const queued: TaskRecord[] = [];
  const failed: TaskRecord[] = [];
  for (const t of tasks) {
    if (t.status === "running") running.push(t);
    else if (t.status === "queued") queued.push(t);
    else if (!today(t)) continue;
    else if (t.status === "done") {
      done++;
      if (SAVING_KINDS.has(t.kind)) saved += savedBytes(t);
    } else failed.push(t);
  }
  const follow: [TaskRecord[], string][] = [
    [running, `还有 ${running.length} 个正在处理`],
    [queued, `还有 ${queued.length} 个在排队`],
    [failed, `有 ${failed.length} 个没成，点这儿重试`],
  ];
  const next = follow.find(([list]) => list.length > 0);
  if (done === 0 && !next) return { text: "" };
  const parts = [`今天办了 ${done} 份`];
  if (saved > 0) parts.push(`少占了约 ${formatSize(saved)}`);
  if (!next) return { text: parts.join(" · ") };
  parts.push(next[1]);
  return { text: parts.join(" · "), openTaskId: next[0][0].id };
}
