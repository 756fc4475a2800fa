import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import {
  announceSaveHint,
  COACH_LIFE_MS,
  SAVE_COACH,
  saveHintIsActive,
  SEARCH_COACH,
  startCoach,
} from "./coach";

describe("coach timing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const run = (delayMs: number) => {
    const log: string[] = [];
    const t = startCoach(delayMs, {
      onShow: () => log.push(`show@${Date.now()}`),
      onEnd: () => log.push(`end@${Date.now()}`),
    });
    return { t, log };
  };

  test.each([SEARCH_COACH.delayMs, SAVE_COACH.delayMs])(
    "shows after %d ms and ends its life 6000 ms later",
    (delay) => {
      const start = Date.now();
      const { log } = run(delay);
      vi.advanceTimersByTime(delay - 1);
      expect(log).toEqual([]);
      vi.advanceTimersByTime(1);
      vi.advanceTimersByTime(COACH_LIFE_MS);
      expect(log).toEqual([`show@${start + delay}`, `end@${start + delay + COACH_LIFE_MS}`]);
    },
  );

  test("the life pauses while the pointer is over it", () => {
    const start = Date.now();
    const { t, log } = run(480);
    vi.advanceTimersByTime(480 + 2000);
    t.pause();
    vi.advanceTimersByTime(10_000);
    expect(log).toHaveLength(1);
    t.resume();
    vi.advanceTimersByTime(3999);
    expect(log).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(log.at(-1)).toBe(`end@${start + 480 + 2000 + 10_000 + 4000}`);
  });

  test("dismissing ends it once; cancelling before it shows ends nothing", () => {
    const { t, log } = run(480);
    t.dismiss();
    vi.advanceTimersByTime(100);
    t.cancel();
    vi.advanceTimersByTime(10_000);
    expect(log).toEqual([]);

    const shown = run(480);
    vi.advanceTimersByTime(500);
    shown.t.dismiss();
    shown.t.dismiss();
    vi.advanceTimersByTime(10_000);
    expect(shown.log.filter((l) => l.startsWith("end"))).toHaveLength(1);
  });
});

test("the save hint is active while any editor announces it; a withdrawal counts once", () => {
  expect(saveHintIsActive()).toBe(false);
  const a = announceSaveHint();
  const b = announceSaveHint();
  a();
  a();
  expect(saveHintIsActive()).toBe(true);
  b();
  expect(saveHintIsActive()).toBe(false);
});
