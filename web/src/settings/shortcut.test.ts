import { describe, expect, test } from "vitest";

import { matchesShortcut, normalizeShortcutKey, shortcutLabel } from "./shortcut";

describe("shortcut keys", () => {
  test.each([
    ["Backslash", "k", "\\"],
    [" K ", "k", "k"],
    ["F1", "k", "k"],
    ["\\", "s", "\\"],
    [42, "s", "s"],
    ["", "bad fallback", "\\"],
  ])("%j with fallback %j normalises to %j", (v, fallback, want) => {
    expect(normalizeShortcutKey(v, fallback)).toBe(want);
  });

  const press = (
    key: string,
    mods: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean; code: string }>,
  ) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    ...mods,
  });

  test("Ctrl elsewhere, Cmd on macOS, never with Alt", () => {
    expect(matchesShortcut(press("K", { ctrlKey: true }), "k", true, false)).toBe(true);
    expect(matchesShortcut(press("k", { metaKey: true }), "k", true, false)).toBe(false);
    expect(matchesShortcut(press("k", { metaKey: true }), "k", true, true)).toBe(true);
    expect(matchesShortcut(press("k", { ctrlKey: true, altKey: true }), "k", true, false)).toBe(
      false,
    );
    expect(matchesShortcut(press("k", { ctrlKey: true }), "k", false, false)).toBe(false);
  });

  test("backslash matches by key or by physical code", () => {
    expect(matchesShortcut(press("\\", { ctrlKey: true }), "\\", true, false)).toBe(true);
    expect(
      matchesShortcut(press("#", { ctrlKey: true, code: "Backslash" }), "\\", true, false),
    ).toBe(true);
    expect(matchesShortcut(press("b", { ctrlKey: true }), "\\", true, false)).toBe(false);
  });

  test("labels", () => {
    expect(shortcutLabel("k", false)).toBe("Ctrl K");
    expect(shortcutLabel("k", true)).toBe("⌘ K");
    expect(shortcutLabel("\\", false)).toBe("Ctrl \\");
  });
});
