import { describe, expect, test } from "vitest";

import {
  clampPetPosition,
  decidePetDropRoute,
  logicalWorkAreas,
  resolveBubbleSide,
  type WorkArea,
} from "./pet-place";

const area = (x: number, y: number, width: number, height: number, primary = false): WorkArea => ({
  x,
  y,
  width,
  height,
  primary,
});
// Two screens side by side; the second one's work area starts below its top panel.
const two = [area(0, 0, 1920, 1040, true), area(1920, 40, 1280, 984)];

describe("clampPetPosition", () => {
  test.each([
    ["inside stays", { x: 400, y: 300 }, two, { x: 400, y: 300 }],
    [
      "second screen, partly past its right and bottom",
      { x: 3100, y: 900 },
      two,
      { x: 1920 + 1280 - 280 - 12, y: 40 + 984 - 236 - 12 },
    ],
    ["second screen, above its work area", { x: 2000, y: 0 }, two, { x: 2000, y: 52 }],
    ["centre on no screen → nearest", { x: 5000, y: 2000 }, two, { x: 2908, y: 776 }],
    ["centre left of everything → nearest", { x: -900, y: 100 }, two, { x: 12, y: 100 }],
    ["no screen", { x: 400, y: 300 }, [], { x: 80, y: 80 }],
    ["default place", { x: -1, y: -1 }, two, { x: 1920 - 304, y: 1040 - 308 }],
    ["default place without a screen", { x: -1, y: -1 }, [], { x: 80, y: 80 }],
    [
      "default on the first screen when none is primary",
      { x: -1, y: -1 },
      [area(100, 0, 800, 600)],
      { x: 100 + 800 - 304, y: 600 - 308 },
    ],
  ])("%s", (_, p, areas, expected) => {
    expect(clampPetPosition(p, areas)).toEqual(expected);
  });

  test("work areas come in logical pixels", () => {
    const areas = logicalWorkAreas([
      {
        workArea: { position: { x: 3840, y: 0 }, size: { width: 2560, height: 1440 } },
        scaleFactor: 2,
        primary: false,
      },
    ]);
    expect(areas).toEqual([area(1920, 0, 1280, 720)]);
  });
});

test.each([
  [{ x: 100, y: 500 }, "right"],
  [{ x: 1600, y: 500 }, "left"],
  [{ x: 1920 + 100, y: 500 }, "right"],
  [{ x: 1920 + 1000, y: 500 }, "left"],
] as const)("resolveBubbleSide %o → %s", (p, side) => {
  expect(resolveBubbleSide(p, two)).toBe(side);
});

test.each([
  [["/a/1.png", "/a/2.jpg", "/a/3.webp"], "image-compress"],
  [["/a/1.png"], "image-ocr"],
  [["/a/1.pdf", "/a/2.pdf"], "pdf-merge"],
  [["/a/1.pdf"], "pdf-compress"],
  [["/a/说明.md"], "markdown-doc"],
  [["/a/包.zip"], "file-rename"],
  [["/a/表.xlsx"], "excel-to-csv"],
  [["/a/表.xlsx", "/a/二.xlsx"], "excel-to-csv"],
])("decidePetDropRoute %o → %s", (paths, toolId) => {
  expect(decidePetDropRoute(paths, "Linux x86_64")).toEqual({ toolId, paths });
});
