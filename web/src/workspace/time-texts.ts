// How the workspace views read points in time and durations.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const pad = (n: number) => String(n).padStart(2, "0");

/** The local calendar date, "2026/3/5". */
export function localDate(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()}`;
}

/** The local date and time to the second, "2026/3/5 09:04:07". */
export function localDateTime(at: number): string {
  const d = new Date(at);
  return `${localDate(at)} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** "刚刚", minutes, hours, days within a week, else the local date. */
export function relativeTime(at: number, now: number = Date.now()): string {
  const age = Math.max(0, now - at);
  if (age < MINUTE) return "刚刚";
  if (age < HOUR) return `${Math.floor(age / MINUTE)} 分钟前`;
  if (age < DAY) return `${Math.floor(age / HOUR)} 小时前`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)} 天前`;
  return localDate(at);
}

/** Time spent from `startedAt` to `until`: "0s" without a start, "850ms", "12.4s", "3m 5s". */
export function elapsedText(startedAt: number | undefined, until: number): string {
  if (startedAt === undefined) return "0s";
  const ms = Math.max(0, until - startedAt);
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < MINUTE) return `${(Math.floor(ms / 100) / 10).toFixed(1)}s`;
  return `${Math.floor(ms / MINUTE)}m ${Math.floor((ms % MINUTE) / 1000)}s`;
}

/** The local midnight that began the day of `now`. */
export function startOfLocalDay(now: number): number {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}
