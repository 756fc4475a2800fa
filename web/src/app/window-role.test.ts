import { describe, expect, test } from "vitest";

import { windowLabelOf } from "../shell-api/window-label";
import { windowRole } from "./window-role";

describe("window role", () => {
  test.each([
    ["", "main", "main"],
    ["?pet=1", "main", "pet"],
    ["", "pet", "pet"],
    ["?update=1", "main", "update"],
    ["", "update", "update"],
    ["?pet=2", "main", "main"],
    ["?pet=1&update=1", "main", "pet"],
    ["", "feedback", "main"],
  ])("%s with label %s is %s", (search, label, role) => {
    expect(windowRole(search, label)).toBe(role);
  });
});

describe("window label", () => {
  test.each([
    ["", undefined, "main"],
    ["?qbwindow=pet", undefined, "pet"],
    ["?qbwindow=pet", "update", "update"],
    ["?qbwindow=a%20b", undefined, "main"],
    ["", "", "main"],
  ])("%s with injected %s is %s", (search, injected, label) => {
    expect(windowLabelOf(search, injected)).toBe(label);
  });
});
