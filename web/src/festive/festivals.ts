// The dated festival table and the choice of today's festival.
//
// The table is dated, not computed: the lunar festivals move every year. Its last day is
// 2027-01-04 on purpose; after that no festival decorates until a release extends the table.
import type { FestivalInfo } from "../app/seams";

export type FestiveEffect = "hongbao" | "snow" | "embers" | "sparks" | "ribbons" | "none";

export interface Festival extends FestivalInfo {
  mood: "lively" | "quiet" | "warm";
  /** The season key: "2026-spring". */
  key: string;
  priority: number;
  /** First and last day, inclusive, as yyyy-mm-dd. */
  from: string;
  to: string;
  badge: string;
  accents: readonly [string, string];
  effect: FestiveEffect;
}

type Face = Omit<Festival, "key" | "from" | "to">;

const CHRISTMAS: Face = {
  id: "christmas",
  label: "圣诞",
  priority: 18,
  title: "年底了，先把文件放稳",
  subtitle: "轻松收个尾 · 本地处理",
  badge: "圣",
  accents: ["#1b6b4a", "#c41e3a"],
  mood: "quiet",
  effect: "snow",
};

const NEW_YEAR: Face = {
  id: "newYear",
  label: "元旦",
  priority: 20,
  title: "元旦到了，开年第一份也放本机",
  subtitle: "对联贴好 · 文件稳稳不上传",
  badge: "新",
  accents: ["#4f46e5", "#c41e3a"],
  mood: "lively",
  effect: "ribbons",
};

const dated = (face: Face, key: string, from: string, to: string): Festival => ({
  ...face,
  key,
  from,
  to,
});

export const FESTIVALS: readonly Festival[] = [
  {
    id: "spring",
    label: "新春",
    key: "2026-spring",
    priority: 40,
    from: "2026-02-09",
    to: "2026-02-25",
    title: "新春到了，文件先放稳再回家",
    subtitle: "本地处理 · 不上传 · 过年也安心",
    badge: "福",
    accents: ["#c41e3a", "#f0c14b"],
    mood: "lively",
    effect: "hongbao",
  },
  {
    id: "qingming",
    label: "清明",
    key: "2026-qingming",
    priority: 28,
    from: "2026-04-02",
    to: "2026-04-06",
    title: "清明时节，文件安稳在本机",
    subtitle: "静一静也好 · 本地不上传",
    badge: "清",
    accents: ["#5b7c6e", "#a8c5b5"],
    mood: "quiet",
    effect: "none",
  },
  {
    id: "laborDay",
    label: "劳动节",
    key: "2026-laborDay",
    priority: 32,
    from: "2026-04-28",
    to: "2026-05-05",
    title: "劳动节快乐，把活干完再歇",
    subtitle: "节前收个尾 · 文件留在本机",
    badge: "5·1",
    accents: ["#e85d04", "#ffba08"],
    mood: "warm",
    effect: "none",
  },
  {
    id: "dragonBoat",
    label: "端午",
    key: "2026-dragonBoat",
    priority: 35,
    from: "2026-06-12",
    to: "2026-06-22",
    title: "端午安康，粽子和文件都别丢",
    subtitle: "本地处理 · 不上传",
    badge: "粽",
    accents: ["#2d6a4f", "#95d5b2"],
    mood: "warm",
    effect: "none",
  },
  {
    id: "midAutumn",
    label: "中秋",
    key: "2026-midAutumn",
    priority: 30,
    from: "2026-09-18",
    to: "2026-09-28",
    title: "中秋将近，月圆文件也圆满",
    subtitle: "团圆前先把活收好 · 留在本机",
    badge: "月",
    accents: ["#d4a017", "#f4e4a6"],
    mood: "warm",
    effect: "embers",
  },
  {
    id: "nationalDay",
    label: "国庆",
    key: "2026-nationalDay",
    priority: 38,
    from: "2026-09-28",
    to: "2026-10-08",
    title: "国庆将近，节前赶工也稳妥",
    subtitle: "本地不上传 · 放心拍完再歇",
    badge: "庆",
    accents: ["#c1121f", "#ffd60a"],
    mood: "lively",
    effect: "sparks",
  },
  dated(CHRISTMAS, "2025-christmas", "2025-12-20", "2025-12-26"),
  dated(NEW_YEAR, "2026-newYear", "2025-12-22", "2026-01-04"),
  dated(CHRISTMAS, "2026-christmas", "2026-12-20", "2026-12-26"),
  dated(NEW_YEAR, "2027-newYear", "2026-12-22", "2027-01-04"),
];

export const PARTICLE_COUNTS: Readonly<Record<FestiveEffect, number>> = {
  snow: 26,
  embers: 10,
  sparks: 24,
  ribbons: 14,
  hongbao: 10,
  none: 0,
};

const pad = (n: number) => String(n).padStart(2, "0");

/** The local calendar day of `date`, comparable as text with the table's days. */
export function localDay(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The festival of the local day of `date`: of several, the highest priority. */
export function festivalOn(date: Date = new Date()): Festival | null {
  const day = localDay(date);
  let best: Festival | null = null;
  for (const f of FESTIVALS)
    if (f.from <= day && day <= f.to && (!best || f.priority > best.priority)) best = f;
  return best;
}

/** A festival chosen by id or season key (the preview), the latest of that id. */
export function festivalByName(name: string): Festival | null {
  const matches = FESTIVALS.filter((f) => f.id === name || f.key === name);
  return matches.at(-1) ?? null;
}
