import { mkdtempSync, writeFileSync } from "node:fs";
import { stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, test } from "vitest";

import {
  isOverDropArea,
  moveByOne,
  moveToTarget,
  reorderStarted,
  reorderTarget,
  toCssPoint,
  type ReorderTarget,
  webViewZoom,
} from "./geometry";
import { type AddRequest, fileItemsFromPaths, planAdd } from "./items";
import { formatSize } from "./size";

const nine = Array.from({ length: 9 }, (_, i) => `/d/${i}.pdf`);

describe("planAdd", () => {
  test.each<[string, AddRequest, string[], string | undefined]>([
    [
      "unsupported files are left out",
      { paths: ["/a.pdf", "/b.pdf", "/c.pdf", "/d.png"], accept: "pdf", existing: [] },
      ["/a.pdf", "/b.pdf", "/c.pdf"],
      "1 个不支持的文件已忽略",
    ],
    [
      "the same file again",
      { paths: ["/a.pdf"], accept: "pdf", existing: ["/a.pdf"] },
      [],
      "1 个重复文件已忽略",
    ],
    [
      "one path twice in a batch is one row",
      { paths: ["/a.pdf", "/a.pdf"], existing: [] },
      ["/a.pdf"],
      "1 个重复文件已忽略",
    ],
    [
      "a single-file uploader keeps the first",
      { paths: ["/a.pdf", "/b.pdf"], accept: "pdf", multiple: false, existing: [] },
      ["/a.pdf"],
      undefined,
    ],
    [
      "the limit keeps what still fits",
      { paths: ["/x.pdf", "/y.pdf", "/z.pdf"], accept: "pdf", existing: nine, maxItems: 10 },
      ["/x.pdf"],
      "已达上限 10 个",
    ],
    [
      "a full list takes nothing",
      { paths: ["/x.pdf"], existing: [...nine, "/9.pdf"], maxItems: 10 },
      [],
      "已达上限 10 个",
    ],
    [
      "notes are joined",
      {
        paths: ["/a.pdf", "/b.txt", "/x.pdf", "/y.pdf"],
        accept: "pdf",
        existing: [...nine.slice(0, 8), "/a.pdf"],
        maxItems: 10,
      },
      ["/x.pdf"],
      "1 个不支持的文件已忽略 · 1 个重复文件已忽略 · 已达上限 10 个",
    ],
    [
      "nothing supported names the set",
      { paths: ["/a.png", "/b"], accept: "pdf", existing: [] },
      [],
      "仅支持 PDF",
    ],
    [
      "a custom set",
      { paths: ["/a.XLSX", "/b.csv"], accept: { exts: ["xlsx"], label: "Excel" }, existing: [] },
      ["/a.XLSX"],
      "1 个不支持的文件已忽略",
    ],
    [
      "image set",
      { paths: ["/a.JPEG", "/b.webp", "/c.gif"], accept: "image", existing: [] },
      ["/a.JPEG", "/b.webp"],
      "1 个不支持的文件已忽略",
    ],
    [
      "upper-case extension",
      { paths: ["/A.PDF"], accept: "pdf", existing: [] },
      ["/A.PDF"],
      undefined,
    ],
    [
      "a dotted folder gives no extension",
      { paths: ["/v1.pdf/README"], accept: "pdf", existing: [] },
      [],
      "仅支持 PDF",
    ],
    [
      "any takes files without extension and folders",
      { paths: ["/bin/tool", "/home/u/folder/"], existing: [] },
      ["/bin/tool", "/home/u/folder/"],
      undefined,
    ],
    ["nothing offered", { paths: [], accept: "pdf", existing: [] }, [], undefined],
  ])("%s", (_name, request, add, message) => {
    expect(planAdd(request)).toEqual(message === undefined ? { add } : { add, message });
  });
});

describe("file items", () => {
  test("sizes from the stat, 0 when it fails; names and lower-case extensions", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-items-"));
    const real = join(dir, "报告.PDF");
    writeFileSync(real, Buffer.alloc(3210));
    const size = (p: string) => stat(p).then((s) => s.size);
    const items = await fileItemsFromPaths([real, join(dir, "missing.png")], size);
    expect(items.map(({ id: _id, ...rest }) => rest)).toEqual([
      { path: real, name: "报告.PDF", size: 3210, ext: "pdf", status: "ready" },
      { path: join(dir, "missing.png"), name: "missing.png", size: 0, ext: "png", status: "ready" },
    ]);
    expect(new Set(items.map((i) => i.id)).size).toBe(2);
  });

  test.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024, "1.00 MB"],
    [5.5 * 1024 * 1024, "5.50 MB"],
    [-1, "—"],
    [Number.NaN, "—"],
  ])("size %s reads %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("drop area", () => {
  const box = { left: 100, top: 100, right: 300, bottom: 200 };
  test.each([
    ["on the edge is not yet inside", { x: 100, y: 150 }, false, false],
    ["5 px in is not yet inside", { x: 105, y: 150 }, false, false],
    ["6 px in is inside", { x: 106, y: 150 }, false, true],
    ["6 px from the bottom", { x: 200, y: 194 }, false, true],
    ["once inside, the edge still counts", { x: 100, y: 150 }, true, true],
    ["22 px outside still counts", { x: 322, y: 150 }, true, true],
    ["23 px outside leaves", { x: 323, y: 150 }, true, false],
    ["23 px above leaves", { x: 200, y: 77 }, true, false],
    ["far away from outside", { x: 10, y: 10 }, false, false],
  ])("%s", (_name, p, was, is) => {
    expect(isOverDropArea(p, box, was)).toBe(is);
  });

  test("physical pixels are divided by the pixel ratio", () => {
    expect(toCssPoint({ x: 300, y: 150 }, 1.5)).toEqual({ x: 200, y: 100 });
    expect(toCssPoint({ x: 300, y: 150 }, 0)).toEqual({ x: 300, y: 150 });
    const root = (uiScale: string | undefined, zoom = "") =>
      ({ dataset: { uiScale }, style: { zoom } }) as unknown as HTMLElement;
    expect([
      webViewZoom(root("125")),
      webViewZoom(root(undefined)),
      webViewZoom(root("150", "1.5")),
    ]).toEqual([1.25, 1, 1]);
    // The web view's zoom at 125 % on a ratio-2 screen.
    expect(toCssPoint({ x: 500, y: 250 }, 2, 1.25)).toEqual({ x: 200, y: 100 });
    // 212 physical px at ratio 2 is 106 CSS px: 6 px inside.
    expect(isOverDropArea(toCssPoint({ x: 212, y: 300 }, 2), box, false)).toBe(true);
  });
});

describe("reorder", () => {
  // Three rows of 40 px with 4 px gaps.
  const rows = [
    { id: "a", top: 0, bottom: 40 },
    { id: "b", top: 44, bottom: 84 },
    { id: "c", top: 88, bottom: 128 },
  ];
  test.each<[string, number, ReorderTarget | undefined, ReorderTarget]>([
    ["upper half", 60, undefined, { id: "b", before: true }],
    ["lower half", 70, undefined, { id: "b", before: false }],
    ["above the first", -30, undefined, { id: "a", before: true }],
    ["below the last", 400, undefined, { id: "c", before: false }],
    ["in a gap, before the next row", 42, undefined, { id: "b", before: true }],
    ["just past the middle stays before", 67, { id: "b", before: true }, { id: "b", before: true }],
    ["past the band goes after", 69, { id: "b", before: true }, { id: "b", before: false }],
    [
      "just above the middle stays after",
      61,
      { id: "b", before: false },
      { id: "b", before: false },
    ],
    ["past the band goes before", 59, { id: "b", before: false }, { id: "b", before: true }],
    [
      "another row decides by its middle",
      107,
      { id: "b", before: false },
      { id: "c", before: true },
    ],
  ])("%s", (_name, y, previous, target) => {
    expect(reorderTarget(y, rows, previous)).toEqual(target);
  });

  test("no rows, no target", () => {
    expect(reorderTarget(10, [])).toBeUndefined();
  });

  test("a drag starts after 5 px", () => {
    expect(reorderStarted({ x: 0, y: 0 }, { x: 3, y: 3 })).toBe(false);
    expect(reorderStarted({ x: 0, y: 0 }, { x: 3, y: 4 })).toBe(true);
  });

  test.each<[string, ReorderTarget, string[]]>([
    ["after the last", { id: "d", before: false }, ["b", "c", "d", "a"]],
    ["before the third", { id: "c", before: true }, ["b", "a", "c", "d"]],
    ["onto itself", { id: "a", before: false }, ["a", "b", "c", "d"]],
    ["unknown target", { id: "z", before: true }, ["a", "b", "c", "d"]],
  ])("dropping the first %s", (_name, target, order) => {
    expect(moveToTarget(["a", "b", "c", "d"], "a", target)).toEqual(order);
  });

  test("arrow keys move by one and stop at the ends", () => {
    expect(moveByOne(["a", "b", "c"], "b", -1)).toEqual(["b", "a", "c"]);
    expect(moveByOne(["a", "b", "c"], "b", 1)).toEqual(["a", "c", "b"]);
    expect(moveByOne(["a", "b", "c"], "a", -1)).toEqual(["a", "b", "c"]);
    expect(moveByOne(["a", "b", "c"], "c", 1)).toEqual(["a", "b", "c"]);
  });
});
