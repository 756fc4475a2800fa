import { describe, expect, test } from "vitest";

import {
  chooseIdleLine,
  chooseTip,
  festivalLines,
  type LineMemory,
  petIdleDue,
  windowIdleTurn,
} from "./chatter";
import { eyeOffset } from "./eyes";
import { FESTIVAL_LINES, IDLE_LINES, mascotGreeting, TIPS } from "./lines";

/** A random source that answers the given draws in turn. */
const draws = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length];
};

test.each([
  [5, "夜深了"],
  [6, "早上好"],
  [11, "早上好"],
  [12, "中午好"],
  [13, "中午好"],
  [14, "下午好"],
  [17, "下午好"],
  [18, "晚上好"],
  [21, "晚上好"],
  [22, "夜深了"],
  [0, "夜深了"],
])("greeting at %i h", (hour, word) => {
  expect(mascotGreeting(hour)).toBe(`${word}。拖入文件，阿帆来处理。`);
});

test("festival lines: counts, length and voice", () => {
  const counts = Object.fromEntries(Object.entries(FESTIVAL_LINES).map(([k, v]) => [k, v.length]));
  expect(counts).toEqual({
    spring: 4,
    qingming: 3,
    laborDay: 3,
    dragonBoat: 3,
    midAutumn: 8,
    nationalDay: 3,
    christmas: 3,
    newYear: 3,
  });
  for (const line of Object.values(FESTIVAL_LINES).flat()) {
    expect([...line].length, line).toBeLessThanOrEqual(24);
    expect(line).not.toMatch(/\p{Extended_Pictographic}/u);
  }
  expect(TIPS).toHaveLength(18);
  expect(TIPS[0]).toBe("试试 Ctrl+K 搜索「合并」，秒进 PDF 合并。");
  expect(TIPS.join("")).not.toContain("⌘");
});

describe("choosing lines", () => {
  const festival = (id: string) => ({ id, label: id, title: id, subtitle: id });
  const mid = festival("midAutumn");

  test.each([
    ["no festival", null, true, 0],
    ["decoration off", mid, false, 0],
    ["unknown festival", festival("groundhog"), true, 0],
    ["active", mid, true, 8],
  ] as const)("festival lines: %s", (_, festival, decor, count) => {
    expect(festivalLines(festival, decor)).toHaveLength(count);
  });

  test("a tip: festival below 0.72, redrawn once when it repeats; otherwise a new tip", () => {
    const lines = FESTIVAL_LINES.midAutumn;
    const memory: LineMemory = {};
    expect(chooseTip(memory, lines, draws(0.71, 0))).toBe(lines[0]);
    // Same line drawn again: the second draw decides.
    expect(chooseTip(memory, lines, draws(0.1, 0, 0.99))).toBe(lines[7]);
    expect(chooseTip(memory, lines, draws(0.72, 0))).toBe(TIPS[0]);
    // The previous tip is left out of the next draw.
    expect(chooseTip(memory, [], draws(0))).toBe(TIPS[1]);
  });

  test("an idle line: festival below 0.78", () => {
    const lines = FESTIVAL_LINES.spring;
    expect(chooseIdleLine({}, lines, draws(0.77, 0))).toBe(lines[0]);
    expect(chooseIdleLine({}, lines, draws(0.78, 0))).toBe(IDLE_LINES[0]);
    expect(chooseIdleLine({}, [], draws(0.99))).toBe(IDLE_LINES[9]);
  });
});

describe("idle turns in the window", () => {
  const quiet = {
    now: 200_000,
    lastInputAt: 150_000,
    lastTurnAt: 110_000,
    onHome: true,
    bubbleUp: false,
  };
  const none = () => null;

  test.each([
    ["not on home", { onHome: false }],
    ["a bubble is up", { bubbleUp: true }],
    ["input 49.9 s ago", { lastInputAt: 150_100 }],
    ["last turn 89.9 s ago", { lastTurnAt: 110_100 }],
  ])("keeps still: %s", (_, change) => {
    expect(windowIdleTurn({ ...quiet, ...change }, () => "tip", {}, [], draws(0))).toBeNull();
  });

  test("the automatic folders' empty tip first, then a mood below 0.4, else a line", () => {
    expect(windowIdleTurn(quiet, () => "丢进来试试", {}, [], draws(0))).toEqual({
      kind: "say",
      mood: "greet",
      text: "丢进来试试",
      ms: 3800,
    });
    expect(windowIdleTurn(quiet, none, {}, [], draws(0.39, 0.6))).toEqual({
      kind: "mood",
      mood: "star",
      ms: 2000,
    });
    expect(windowIdleTurn(quiet, none, {}, [], draws(0.4, 0))).toEqual({
      kind: "say",
      mood: "greet",
      text: IDLE_LINES[0],
      ms: 3800,
    });
  });
});

test.each([
  [{ mainHiddenSince: null, notBefore: 0 }, 500_000, false],
  [{ mainHiddenSince: 0, notBefore: 0 }, 89_999, false],
  [{ mainHiddenSince: 0, notBefore: 0 }, 90_000, true],
  [{ mainHiddenSince: 0, notBefore: 300_000 }, 299_999, false],
])("pet idle %o at %i: %s", (state, now, due) => {
  expect(petIdleDue({ ...state, now, bubbleUp: false })).toBe(due);
});

test.each([
  [0, 0, 0, 0],
  [4, 4, 0, 0],
  [360, 0, 1.6, 0],
  [1000, 0, 1.6, 0],
  [0, -180, 0, -0.8],
])("eyes towards (%i, %i)", (dx, dy, x, y) => {
  const o = eyeOffset(dx, dy);
  expect(o.x).toBeCloseTo(x);
  expect(o.y).toBeCloseTo(y);
});
