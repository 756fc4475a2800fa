import { describe, expect, test } from "vitest";

import {
  compareVersions,
  isNewerVersion,
  isOlderVersion,
  isValidVersion,
  normalizeVersion,
} from "./version";

describe("version texts", () => {
  test.each([
    ["1.19.0", true],
    [" v2.0 ", true],
    ["V1.2.3-beta.1", true],
    ["1.2.3+build_7", true],
    ["1.2.3.4", true],
    ["1.2.3.4.5", false],
    ["abc", false],
    ["", false],
    ["1.2-", false],
    ["vv1.2", false],
  ])("%j valid: %s", (v, valid) => {
    expect(isValidVersion(v)).toBe(valid);
  });

  test("normalising trims and drops one leading v", () => {
    expect(normalizeVersion("  v1.2 ")).toBe("1.2");
    expect(normalizeVersion("vv1")).toBe("v1");
  });

  test.each([
    ["1.2", "1.2.0", 0],
    ["1.2.0-beta", "1.2.0", 0],
    ["1.19.0", "1.9.9", 1],
    ["1.2.3", "1.2.3.1", -1],
    ["v2", "1.99.99", 1],
    ["1.2.3-rc.9", "1.2.4-alpha", -1],
  ])("compare %s with %s gives %i", (a, b, r) => {
    expect(compareVersions(a, b)).toBe(r);
  });

  test("newer and older need both sides valid", () => {
    expect(isNewerVersion("1.20.0", "1.19.0")).toBe(true);
    expect(isNewerVersion("1.19.0", "1.19.0")).toBe(false);
    expect(isNewerVersion("  ", "1.19.0")).toBe(false);
    expect(isNewerVersion("junk", "1.19.0")).toBe(false);
    expect(isOlderVersion("1.18", "1.19.0")).toBe(true);
    expect(isOlderVersion("1.18", "x")).toBe(false);
  });
});
