import { afterEach, describe, expect, test } from "vitest";

import { elapsedText, localDate, relativeTime, startOfLocalDay } from "./time-texts";

const T0 = Date.UTC(2026, 2, 10, 4, 0, 0);
const S = 1000;
const MIN = 60 * S;
const H = 60 * MIN;
const D = 24 * H;

describe("relative time", () => {
  test.each([
    [0, "刚刚"],
    [59 * S, "刚刚"],
    [MIN, "1 分钟前"],
    [59 * MIN + 59 * S, "59 分钟前"],
    [H, "1 小时前"],
    [23 * H + 59 * MIN, "23 小时前"],
    [D, "1 天前"],
    [7 * D - 1, "6 天前"],
    // A clock set back shows the newest text rather than a negative age.
    [-5 * MIN, "刚刚"],
  ])("%i ms ago reads %s", (age, text) => {
    expect(relativeTime(T0 - age, T0)).toBe(text);
  });

  test("a week and older shows the local date", () => {
    expect(relativeTime(T0 - 7 * D, T0)).toBe(localDate(T0 - 7 * D));
    expect(localDate(new Date(2026, 0, 5, 23, 59).getTime())).toBe("2026/1/5");
  });
});

describe("elapsed time", () => {
  test.each([
    [undefined, 5000, "0s"],
    [0, 0, "0ms"],
    [0, 999, "999ms"],
    [0, 1000, "1.0s"],
    [0, 59_940, "59.9s"],
    // Never rounds up into a minute it has not reached.
    [0, 59_999, "59.9s"],
    [0, 60_000, "1m 0s"],
    [0, 61_000, "1m 1s"],
    [0, 3_725_400, "62m 5s"],
  ])("from %s to %i reads %s", (start, until, text) => {
    expect(elapsedText(start, until)).toBe(text);
  });
});

describe("local midnight", () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });

  test.each(["Asia/Shanghai", "America/New_York"])("under %s", (tz) => {
    process.env.TZ = tz;
    const justAfter = new Date(2026, 2, 10, 0, 0, 30).getTime();
    expect(startOfLocalDay(justAfter)).toBe(new Date(2026, 2, 10).getTime());
    expect(startOfLocalDay(justAfter - MIN)).toBe(new Date(2026, 2, 9).getTime());
  });
});
