import { describe, expect, test } from "vitest";

import {
  addWatcher,
  removeWatcher,
  watcherTabLabel,
  withAction,
  withDefaultSubdirs,
} from "./section-logic";
import { defaultWatcher, type FolderWatcher } from "./watchers";

const w = (extra: Partial<FolderWatcher> = {}): FolderWatcher => ({
  ...defaultWatcher("fw-a"),
  ...extra,
});

describe("watcher tabs", () => {
  test.each([
    ["/home/u/扫描件/", 0, "扫描件"],
    ["C:\\in\\发票", 0, "发票"],
    ["/in/一二三四五六七八九十", 0, "一二三四五六七八九十"],
    ["/in/一二三四五六七八九十拾", 0, "一二三四五六七八九…"],
    ["", 2, "空 3"],
  ])("%j reads %s", (path, index, label) => {
    expect(watcherTabLabel(w({ path }), index)).toBe(label);
  });

  test("adding stops at 8; removing the last one only clears its folder", () => {
    let list = [w()];
    for (let i = 0; i < 10; i++) list = addWatcher(list, i);
    expect(list).toHaveLength(8);
    expect(new Set(list.map((x) => x.id)).size).toBe(8);
    expect(removeWatcher(list, list[3].id)).toHaveLength(7);
    expect(removeWatcher([w({ path: "/in", boundFromRoute: "发票" })], "fw-a")).toEqual([
      w({ path: "", boundFromRoute: "" }),
    ]);
  });
});

describe("choosing an action", () => {
  const users = [{ id: "user-1", name: "我的", regions: [{ x: 0, y: 0, w: 0.1, h: 0.1 }] }];
  test.each([
    [w({ boundFromRoute: "发票" }), "image.ocr", [], { boundFromRoute: "" }],
    [w(), "image.cleanup.preset", users, { outputSubdir: "清角标", presetId: "user-1" }],
    [
      w({ outputSubdir: "" }),
      "image.cleanup.preset",
      [],
      { outputSubdir: "清角标", presetId: "corner-br" },
    ],
    [
      w({ outputSubdir: "我的", presetId: "corner-tr" }),
      "image.cleanup.preset",
      users,
      { outputSubdir: "我的", presetId: "corner-tr" },
    ],
    [w({ outputSubdir: "清角标" }), "pdf.compress", [], { outputSubdir: "自动输出" }],
    [w({ outputSubdir: "别处" }), "pdf.compress", [], { outputSubdir: "别处" }],
  ] as const)("%o → %s", (before, action, presets, changed) => {
    expect(withAction(before, action, presets)).toEqual({
      ...before,
      action,
      boundFromRoute: "",
      ...changed,
    });
  });

  test("switching on gives empty subfolders the default", () => {
    expect(withDefaultSubdirs([w({ outputSubdir: " " }), w({ outputSubdir: "x" })])).toEqual([
      w({ outputSubdir: "自动输出" }),
      w({ outputSubdir: "x" }),
    ]);
  });
});
