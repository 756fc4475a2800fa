import { afterAll, describe, expect, test } from "vitest";

import { FESTIVALS, festivalOn, PARTICLE_COUNTS } from "./festivals";
import { particlesFor } from "./particles";

const savedTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = savedTz;
});

// [day, festival key at 00:00 and at 23:59 of that local day]
const DAYS: [string, string | null][] = [
  ["2025-12-19", null],
  ["2025-12-20", "2025-christmas"],
  ["2025-12-22", "2026-newYear"],
  ["2025-12-24", "2026-newYear"],
  ["2026-01-04", "2026-newYear"],
  ["2026-01-05", null],
  ["2026-02-09", "2026-spring"],
  ["2026-09-28", "2026-nationalDay"],
  ["2026-10-08", "2026-nationalDay"],
  ["2026-10-09", null],
  ["2027-01-04", "2027-newYear"],
  ["2027-01-05", null],
];

describe.each(["Asia/Shanghai", "America/Los_Angeles"])("festival of the local day in %s", (tz) => {
  test.each(DAYS)("%s → %s", (day, key) => {
    process.env.TZ = tz;
    const [y, m, d] = day.split("-").map(Number);
    expect(festivalOn(new Date(y, m - 1, d, 0, 0))?.key ?? null).toBe(key);
    expect(festivalOn(new Date(y, m - 1, d, 23, 59))?.key ?? null).toBe(key);
  });

  test("the same instant falls on different days in different zones", () => {
    process.env.TZ = tz;
    // 2025-12-19 20:00 UTC: already the 20th in Shanghai, still the 19th in Los Angeles.
    const key = festivalOn(new Date(Date.UTC(2025, 11, 19, 20)))?.key ?? null;
    expect(key).toBe(tz === "Asia/Shanghai" ? "2025-christmas" : null);
  });
});

test("particles: the listed count per effect, placed inside the column, the same each time", () => {
  for (const f of FESTIVALS) {
    const ps = particlesFor(f.effect);
    expect(ps).toHaveLength(PARTICLE_COUNTS[f.effect]);
    expect(ps).toEqual(particlesFor(f.effect));
    for (const p of ps) {
      expect(p.left).toBeGreaterThanOrEqual(0);
      expect(p.left).toBeLessThan(100);
      expect(p.delayS).toBeLessThanOrEqual(0);
    }
  }
  expect(
    particlesFor("snow")
      .map((p) => p.glyph)
      .slice(0, 5),
  ).toEqual(["❄", "❅", "✦", "·", "❄"]);
});
