// Which line comes next, and when the idle mascot speaks. Pure: time and chance come in.
import type { FestivalInfo } from "../app/seams";
import { FESTIVAL_LINES, IDLE_LINES, type MascotMood, TIPS } from "./lines";

export type Random = () => number;

export const pick = <T>(list: readonly T[], random: Random): T =>
  list[Math.min(list.length - 1, Math.floor(random() * list.length))];

/** What was said last, so the next choice can differ. */
export interface LineMemory {
  tip?: string;
  festival?: string;
}

/** The festival's lines while its decoration is on; empty otherwise. */
export function festivalLines(festival: FestivalInfo | null, decorOn: boolean): readonly string[] {
  if (!festival || !decorOn || !Object.hasOwn(FESTIVAL_LINES, festival.id)) return [];
  return FESTIVAL_LINES[festival.id];
}

const FESTIVAL_TIP_CHANCE = 0.72;
const FESTIVAL_IDLE_CHANCE = 0.78;

function festivalLine(memory: LineMemory, lines: readonly string[], random: Random): string {
  let line = pick(lines, random);
  if (line === memory.festival) line = pick(lines, random);
  memory.festival = line;
  return line;
}

export function chooseTip(memory: LineMemory, festival: readonly string[], random: Random): string {
  if (festival.length > 0 && random() < FESTIVAL_TIP_CHANCE)
    return festivalLine(memory, festival, random);
  const tip = pick(
    TIPS.filter((t) => t !== memory.tip),
    random,
  );
  memory.tip = tip;
  return tip;
}

export function chooseIdleLine(
  memory: LineMemory,
  festival: readonly string[],
  random: Random,
): string {
  if (festival.length > 0 && random() < FESTIVAL_IDLE_CHANCE)
    return festivalLine(memory, festival, random);
  return pick(IDLE_LINES, random);
}

export const CLICK_MOODS: readonly MascotMood[] = ["greet", "happy", "star"];

export const WINDOW_IDLE_EVERY_MS = 5000;
export const WINDOW_IDLE_QUIET_MS = 50_000;
export const WINDOW_IDLE_GAP_MS = 90_000;
const IDLE_MOOD_CHANCE = 0.4;

export type IdleTurn =
  | { kind: "say"; mood: MascotMood; text: string; ms: number }
  | { kind: "mood"; mood: MascotMood; ms: number };

export interface WindowIdleState {
  now: number;
  lastInputAt: number;
  lastTurnAt: number;
  onHome: boolean;
  bubbleUp: boolean;
}

/** The in-window mascot's idle turn at one check; null when it keeps still. */
export function windowIdleTurn(
  s: WindowIdleState,
  emptyTip: () => string | null,
  memory: LineMemory,
  festival: readonly string[],
  random: Random,
): IdleTurn | null {
  if (!s.onHome || s.bubbleUp) return null;
  if (s.now - s.lastInputAt < WINDOW_IDLE_QUIET_MS || s.now - s.lastTurnAt < WINDOW_IDLE_GAP_MS)
    return null;
  const tip = emptyTip();
  if (tip) return { kind: "say", mood: "greet", text: tip, ms: 3800 };
  if (random() < IDLE_MOOD_CHANCE)
    return { kind: "mood", mood: random() < 0.5 ? "happy" : "star", ms: 2000 };
  return { kind: "say", mood: "greet", text: chooseIdleLine(memory, festival, random), ms: 3800 };
}

export const PET_IDLE_EVERY_MS = 8000;
export const PET_IDLE_HIDDEN_MS = 90_000;
export const PET_IDLE_GAP_MS = 240_000;

/** The desktop mascot speaks idly only while the main window has long been hidden. */
export function petIdleDue(s: {
  now: number;
  mainHiddenSince: number | null;
  notBefore: number;
  bubbleUp: boolean;
}): boolean {
  return (
    s.mainHiddenSince !== null &&
    s.now - s.mainHiddenSince >= PET_IDLE_HIDDEN_MS &&
    !s.bubbleUp &&
    s.now >= s.notBefore
  );
}
