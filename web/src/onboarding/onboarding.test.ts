import { describe, expect, test } from "vitest";

import { countVisit, readVisits } from "../workspace/preview/visits";
import { createHintStore, emptyHint, TOOL_EMPTY_HINTS } from "./hints";
import { placePanel } from "./tour-placement";
import { HOME_TOUR, ROUTES_TOUR } from "./tours";
import { welcomeKeyAction } from "./welcome-steps";

const VIEW = { width: 1200, height: 800 };
const rect = (top: number, left: number, width = 200, height = 40) => ({
  top,
  left,
  width,
  height,
});

describe("tour panel placement", () => {
  test.each([
    ["below its target", rect(100, 300), "below", { centred: false, top: 152, left: 300 }],
    [
      "below, kept 200 px over the bottom",
      rect(700, 300),
      "below",
      { centred: false, top: 600, left: 300 },
    ],
    ["above its target", rect(500, 300), "above", { centred: false, top: 308, left: 300 }],
    [
      "above, never over 16 px from the top",
      rect(60, 300),
      "above",
      { centred: false, top: 16, left: 300 },
    ],
    ["left clamped to 16", rect(100, 2), "below", { centred: false, top: 152, left: 16 }],
    [
      "left clamped to width − 376",
      rect(100, 1100),
      "below",
      { centred: false, top: 152, left: 824 },
    ],
    ["centre steps ignore their target", rect(100, 300), "center", { centred: true }],
    ["a missing target is centred", null, "below", { centred: true }],
  ] as const)("%s", (_, target, placement, expected) => {
    expect(placePanel(target, placement, VIEW)).toEqual(expected);
  });

  test("the tours have their steps, centred first and (home) last", () => {
    expect(HOME_TOUR.map((s) => s.id)).toEqual([
      "welcome",
      "search",
      "autofolder",
      "routes",
      "sidebar",
      "done",
    ]);
    expect(ROUTES_TOUR.map((s) => s.target ?? "centre")).toEqual([
      "centre",
      "routes-tabs",
      "routes-filters",
      "routes-card",
    ]);
  });
});

describe("one-time hints", () => {
  const memory = (initial: string | null) => {
    let value = initial;
    return {
      read: () => value,
      write: (v: string) => void (value = v),
      remove: () => void (value = null),
      get value() {
        return value;
      },
    };
  };

  test.each([["{not json"], ['{"a":1}'], ["42"], ["null"]])(
    "a damaged list %s reads as nothing seen and is replaced on the next mark",
    (stored) => {
      const storage = memory(stored);
      const hints = createHintStore(storage);
      expect(hints.hasSeen("pdf-merge")).toBe(false);
      expect(emptyHint("pdf-merge", {}, hints)).toBe("至少两份，拖进来就能合");
      hints.markSeen("pdf-merge");
      expect(JSON.parse(storage.value!)).toEqual(["pdf-merge"]);
    },
  );

  test("a hint shows until seen; marking at once, reset and its listeners", () => {
    const storage = memory('["coach-search-shortcut", 7]');
    const hints = createHintStore(storage);
    let told = 0;
    hints.subscribe(() => told++);
    expect(hints.hasSeen("coach-search-shortcut")).toBe(true);
    expect(emptyHint("image-ocr", { markNow: true }, hints)).toBe("拖图进来，认完导出 TXT");
    expect(emptyHint("image-ocr", {}, hints)).toBeUndefined();
    expect(emptyHint("no-such-tool", {}, hints)).toBeUndefined();
    hints.reset();
    expect(storage.value).toBeNull();
    expect(emptyHint("image-ocr", {}, hints)).toBe("拖图进来，认完导出 TXT");
    expect(told).toBe(2);
  });

  test("the office kinds share one text", () => {
    expect(
      new Set(["word-to-pdf", "excel-to-pdf", "ppt-to-pdf"].map((k) => TOOL_EMPTY_HINTS[k])).size,
    ).toBe(1);
  });
});

test.each([
  [null, 0],
  ["3", 3],
  ["abc", 0],
  ["-2", 0],
  ["1e3", 0],
  ["99999999999999999999", 0],
])("visit counter %s reads %d; the visit writes the next number back", (stored, n) => {
  expect(readVisits(() => stored)).toBe(n);
  let written = "";
  expect(countVisit({ read: () => stored, write: (v) => void (written = v) })).toBe(n + 1);
  expect(written).toBe(String(n + 1));
});

test.each([
  ["Enter", "next"],
  ["ArrowRight", "next"],
  ["ArrowLeft", "back"],
  ["Escape", null],
  [" ", null],
])("welcome guide key %s → %s", (key, action) => {
  expect(welcomeKeyAction(key)).toBe(action);
});
