import { describe, expect, test } from "vitest";

import { randomBase36, randomId } from "./ids";

describe("record ids", () => {
  test("a UUID where the runtime offers one, else 8 base-36 characters", () => {
    expect(randomId()).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    const c = globalThis.crypto as { randomUUID?: unknown };
    const original = c.randomUUID;
    c.randomUUID = undefined;
    try {
      expect(randomId()).toMatch(/^[0-9a-z]{8}$/);
    } finally {
      c.randomUUID = original;
    }
    expect(randomId()).toHaveLength(36);
  });

  test("base-36 digits come out evenly", () => {
    const counts = new Map<string, number>();
    for (const c of randomBase36(36_000)) counts.set(c, (counts.get(c) ?? 0) + 1);
    expect(counts.size).toBe(36);
    for (const n of counts.values()) expect(n).toBeGreaterThan(800);
  });
});
