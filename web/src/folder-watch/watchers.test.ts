import { describe, expect, test } from "vitest";

import { defaultFolderWatch, defaultWatcher, newWatcherId, repairFolderWatch } from "./watchers";

describe("automatic folder settings repair", () => {
  test("anything but an object is the default group", () => {
    for (const v of [null, 3, "x", []]) expect(repairFolderWatch(v)).toEqual(defaultFolderWatch());
  });

  test("watchers are repaired one by one; non-objects are dropped", () => {
    const g = repairFolderWatch({
      enabled: true,
      settleSeconds: 4.8,
      watchers: [
        {
          id: "  fw-a ",
          path: "/in",
          action: "pdf.merge",
          batchWindowSec: 70,
          imageCompressLevel: "strong",
        },
        "junk",
        { id: "", action: "rm -rf", outputSubdir: 7, pdfCompressLevel: "max", batchWindowSec: 3.5 },
      ],
    });
    expect(g.enabled).toBe(true);
    expect(g.settleSeconds).toBe(4);
    expect(g.watchers).toEqual([
      { ...defaultWatcher("fw-a"), path: "/in", action: "pdf.merge", imageCompressLevel: "strong" },
      { ...defaultWatcher("fw-migrated-2"), batchWindowSec: 3 },
    ]);
  });

  test("an empty result becomes the default watcher", () => {
    expect(repairFolderWatch({ enabled: "yes", watchers: [1, 2] })).toEqual(defaultFolderWatch());
  });

  test("the old single-folder form moves into fw-default", () => {
    const g = repairFolderWatch({
      enabled: true,
      path: "/scans",
      action: "image.ocr",
      outputSubdir: "识别结果",
      imageCompressLevel: "strong",
      batchWindowSec: 30,
    });
    expect(g.watchers).toEqual([
      {
        ...defaultWatcher(),
        path: "/scans",
        action: "image.ocr",
        outputSubdir: "识别结果",
        imageCompressLevel: "strong",
      },
    ]);
  });

  test("new watcher ids", () => {
    expect(newWatcherId(1_700_000_000_000)).toMatch(/^fw-loyw3v28-[0-9a-z]{6}$/);
  });
});

test("a list of 20 watchers is cut to its first 8", () => {
  const watchers = Array.from({ length: 20 }, (_, i) => ({ id: `fw-${i}` }));
  expect(repairFolderWatch({ watchers }).watchers.map((w) => w.id)).toEqual(
    watchers.slice(0, 8).map((w) => w.id),
  );
});
