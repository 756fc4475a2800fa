import { describe, expect, test, vi } from "vitest";

import { resetAllSettings } from "./reset-all";
import { recorderKeyAction, recorderTitle, recordingRow } from "./key-recorder";
import { createVersionClicks } from "./version-clicks";

describe("key recorder", () => {
  test.each([
    ["Shift", undefined, true, { kind: "keep" }],
    ["Control", undefined, true, { kind: "keep" }],
    ["F", "KeyF", true, { kind: "set", key: "f" }],
    ["j", "KeyJ", false, { kind: "set", key: "j" }],
    ["\\", "Backslash", true, { kind: "set", key: "\\" }],
    ["|", "Backslash", false, { kind: "set", key: "\\" }],
    ["Escape", "Escape", true, { kind: "cancel" }],
    ["Backspace", "Backspace", true, { kind: "off" }],
    ["Delete", "Delete", true, { kind: "off" }],
    ["Backspace", "Backspace", false, { kind: "keep" }],
    ["Tab", "Tab", true, { kind: "keep" }],
    ["Enter", "Enter", true, { kind: "keep" }],
    ["1", "Digit1", true, { kind: "keep" }],
    ["F5", "F5", true, { kind: "keep" }],
  ])("%s (code %s, switch %s) → %o", (key, code, hasSwitch, action) => {
    expect(recorderKeyAction({ key, code }, hasSwitch)).toEqual(action);
  });

  test("tooltips drop the switch-off part on rows without a switch", () => {
    expect(recorderTitle("recording", true)).toBe("按字母或\\ 确认；⌫ 关闭；Esc 取消");
    expect(recorderTitle("recording", false)).toBe("按字母或\\ 确认；Esc 取消");
    expect(recorderTitle("idle", true)).toBe("点击改绑；录入时 ⌫ 可关闭");
    expect(recorderTitle("idle", false)).toBe("点击改绑");
    expect(recorderTitle("off", true)).toBe("已关闭，点击重新开启");
  });

  test("one row records at a time; a late stop of the first row leaves the second", () => {
    recordingRow.set("a");
    recordingRow.set("b");
    recordingRow.stop("a");
    expect(recordingRow.get()).toBe("b");
    recordingRow.stop("b");
    expect(recordingRow.get()).toBeNull();
  });
});

describe("version clicks", () => {
  const run = (times: number[]) => {
    const click = createVersionClicks();
    return times.map((t) => click(t));
  };

  test("six clicks each within 2 s open the preview", () => {
    expect(run([0, 500, 2500, 4500, 6000, 7999])).toEqual([
      false,
      false,
      false,
      false,
      false,
      true,
    ]);
  });

  test("five clicks, a pause over 2 s, then one click do not", () => {
    expect(run([0, 100, 200, 300, 400, 2401]).at(-1)).toBe(false);
  });

  test("counting starts over after opening", () => {
    expect(run([0, 1, 2, 3, 4, 5, 6]).at(-1)).toBe(false);
  });
});

describe("恢复全部设置", () => {
  test("re-registers the search key and turns the login item off after the reset", async () => {
    const calls: string[] = [];
    await resetAllSettings({
      reset: async () => void calls.push("reset"),
      syncGlobalSearchShortcut: async () => void calls.push("shortcut"),
      setLaunchAtLogin: async (on) => void calls.push(`login:${on}`),
    });
    expect(calls).toEqual(["reset", "shortcut", "login:false"]);
  });

  test("a refused login item does not undo the reset", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(
      resetAllSettings({
        reset: async () => {},
        syncGlobalSearchShortcut: async () => {},
        setLaunchAtLogin: async () => {
          throw new Error("denied");
        },
      }),
    ).resolves.toBeUndefined();
    warn.mockRestore();
  });
});
