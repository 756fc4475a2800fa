import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { FileItem } from "../../kit/uploader/items";
import { cleanedName } from "../../output/predict";
import { mosaic, pixelArea } from "./mosaic";
import { BUILTIN_PRESETS, presetRegionsById, savePreset, type UserPreset } from "./presets";
import {
  clampBox,
  eraseTouched,
  pushHistory,
  radiusFor,
  rectRegion,
  redoHistory,
  type Region,
  snapBox,
  strokeRegion,
  undoHistory,
  UNDO_LIMIT,
  emptyHistory,
} from "./regions";
import { selectJobs } from "./runner";
import {
  applyToAllNote,
  canApplyToAll,
  canRun,
  cleanupReducer,
  type CleanupState,
  footerLine,
  initialCleanupState,
  showStripOnly,
  statusLine,
} from "./state";
import { CreepTicker, regionSpan } from "./ticker";
import { cleanupErrorText, panelErrorText } from "./wording";

const file = (name: string, size = 1024): FileItem => ({
  id: `id-${name}`,
  path: `/in/${name}`,
  name,
  size,
  ext: name.split(".").pop() ?? "",
  status: "ready",
});
const rect = (id: string, x = 0.1, y = 0.1, w = 0.2, h = 0.2): Region => ({ id, x, y, w, h });

function withFiles(names: string[], marked: Record<string, number> = {}): CleanupState {
  let s = cleanupReducer(initialCleanupState(), {
    type: "ADD_FILES",
    files: names.map((n) => file(n)),
  });
  for (const [name, count] of Object.entries(marked))
    s = cleanupReducer(s, {
      type: "SET_REGIONS",
      id: `id-${name}`,
      regions: Array.from({ length: count }, (_, i) => rect(`${name}-${i}`)),
    });
  return cleanupReducer(s, { type: "SET_PARAMS", patch: { outputDir: "/out" } });
}

describe("page state", () => {
  it("follows each action", () => {
    const s = withFiles(["a.png", "b.png", "c.png"], { "a.png": 1 });
    expect(s.activeFileId).toBe("id-a.png");
    expect(cleanupReducer(s, { type: "ADD_FILES", files: [file("a.png")] })).toBe(s);

    const removed = cleanupReducer(s, { type: "REMOVE_FILE", id: "id-a.png" });
    expect(removed.activeFileId).toBe("id-b.png");
    expect(removed.params.regionsByFileId).toEqual({});
    const emptied = cleanupReducer(
      cleanupReducer(withFiles(["x.png"]), { type: "REMOVE_FILE", id: "id-x.png" }),
      { type: "SET_ACTIVE", id: "nothing" },
    );
    expect(emptied.files).toEqual([]);

    const reordered = cleanupReducer(s, { type: "REORDER", ids: ["id-c.png", "zz", "id-a.png"] });
    expect(reordered.files.map((f) => f.name)).toEqual(["c.png", "a.png"]);

    const cleared = cleanupReducer(s, { type: "CLEAR" });
    expect([cleared.files, cleared.activeFileId, cleared.params.regionsByFileId]).toEqual([
      [],
      null,
      {},
    ]);
    expect(cleared.params.outputDir).toBe("/out");

    const unset = cleanupReducer(s, { type: "SET_REGIONS", id: "id-a.png", regions: [] });
    expect("id-a.png" in unset.params.regionsByFileId).toBe(false);

    const all = cleanupReducer(s, { type: "APPLY_REGIONS_TO_ALL", id: "id-a.png" });
    const copies = ["id-b.png", "id-c.png"].map((id) => all.params.regionsByFileId[id][0]);
    expect(copies.map(({ x, w }) => [x, w])).toEqual([
      [0.1, 0.2],
      [0.1, 0.2],
    ]);
    expect(new Set([...copies.map((r) => r.id), "a.png-0"]).size).toBe(3);
    expect(cleanupReducer(s, { type: "APPLY_REGIONS_TO_ALL", id: "id-b.png" })).toBe(s);

    expect(cleanupReducer(s, { type: "PROMOTE_RESULT", id: "id-a.png", path: " " })).toBe(s);
    const promoted = cleanupReducer(s, {
      type: "PROMOTE_RESULT",
      id: "id-a.png",
      path: "/out/a.cleaned.png",
    });
    expect(promoted.files[0]).toMatchObject({ path: "/out/a.cleaned.png", name: "a.cleaned.png" });
    expect(promoted.params.regionsByFileId).toEqual({});

    expect(cleanupReducer(s, { type: "CLEAR_REGIONS_FOR_PATHS", paths: ["/in/b.png"] })).toBe(s);
    const spent = cleanupReducer(s, { type: "CLEAR_REGIONS_FOR_PATHS", paths: ["/in/a.png"] });
    expect(spent.params.regionsByFileId).toEqual({});
  });

  it("applies marks to the unmarked files and words the note", () => {
    const s = withFiles(["a.png", "b.png", "c.png"], { "a.png": 1, "b.png": 2 });
    expect(canApplyToAll(s)).toBe(true);
    expect(applyToAllNote(2, 3)).toBe(
      "已按当前标记套到 1 张还没标的。另有 1 张本来就有，没动它们。",
    );
    expect(applyToAllNote(1, 3)).toBe("已按你调好的标记套到其余 2 张。");
    const all = cleanupReducer(s, { type: "APPLY_REGIONS_TO_ALL", id: "id-a.png" });
    expect(all.params.regionsByFileId["id-b.png"]).toHaveLength(2);
    expect(canApplyToAll(all)).toBe(false);
  });

  it.each([
    // files, marked, outputDir, model → blackout, stripMeta, aiErase, "只清痕迹" shown
    [[], {}, "/out", true, [false, false, false, true]],
    [["a.png"], {}, "/out", true, [false, true, false, true]],
    [["a.png"], { "a.png": 1 }, "/out", false, [true, true, false, false]],
    [["a.png"], { "a.png": 1 }, "/out", true, [true, true, true, false]],
    [["a.png"], { "a.png": 1 }, " ", true, [false, false, false, true]],
  ] as const)("%j marked %j in %j (model %j) can run %j", (names, marked, dir, model, want) => {
    let s = withFiles([...names], marked);
    s = cleanupReducer(s, { type: "SET_PARAMS", patch: { outputDir: dir } });
    expect([
      canRun(s, "blackout", model),
      canRun(s, "stripMeta", model),
      canRun(s, "aiErase", model),
      showStripOnly(s),
    ]).toEqual(want);
  });

  it.each([
    [
      ["a.png"],
      {},
      "a.png",
      "在图上抹一笔，再点抹掉",
      "共 1 张 · 1.0 KB · 先涂抹或框住要处理的地方",
    ],
    [["a.png"], { "a.png": 1 }, "a.png", "已标 1 处", "共 1 张 · 1.0 KB · 标了 1 处，选一种处理"],
    [
      ["a.png"],
      { "a.png": 3 },
      "a.png",
      "已标 3 处 · 点抹掉一次清完",
      "共 1 张 · 1.0 KB · 标了 3 处，选一种处理",
    ],
    [
      ["a.png", "b.png"],
      { "b.png": 1 },
      "a.png",
      "这张还没标 · 另有 1 张已标",
      "共 2 张 · 2.0 KB · 1/2 张已标（共 1 处）",
    ],
    [
      ["a.png", "b.png"],
      { "a.png": 2, "b.png": 1 },
      "a.png",
      "这张 2 处 · 点抹掉一次清完 · 2 张已标",
      "共 2 张 · 2.0 KB · 2 张都标好了（共 3 处）",
    ],
    [
      ["a.png", "b.png"],
      { "a.png": 1 },
      "a.png",
      "这张 1 处 · 1 张已标",
      "共 2 张 · 2.0 KB · 1/2 张已标（共 1 处）",
    ],
  ])("%j marked %j: status and footer", (names, marked, active, status, footer) => {
    const s = cleanupReducer(withFiles(names, marked), { type: "SET_ACTIVE", id: `id-${active}` });
    expect(statusLine(s)).toBe(status);
    expect(footerLine(s, true)).toBe(footer);
    const withoutModel = footerLine(s, false);
    expect(withoutModel).toBe(Object.keys(marked).length ? `${footer} · 抹掉需先装模型` : footer);
  });
  it("says when there are no images", () => {
    expect(footerLine(initialCleanupState(), false)).toBe("还没图呢");
  });
});

describe("mark geometry", () => {
  it.each([
    ["flipped", { x: 0.5, y: 0.5, w: -0.2, h: -0.1 }, { x: 0.3, y: 0.4, w: 0.2, h: 0.1 }],
    ["past the right edge", { x: 0.9, y: 0.2, w: 0.3, h: 0.1 }, { x: 0.9, y: 0.2, w: 0.1, h: 0.1 }],
    ["outside", { x: 1.4, y: -0.2, w: 0.1, h: 0.1 }, { x: 0.996, y: 0, w: 0.004, h: 0.1 }],
    ["too small", { x: 0.2, y: 0.2, w: 0, h: 0.001 }, { x: 0.2, y: 0.2, w: 0.004, h: 0.004 }],
  ])("clamps a box %s", (_, box, want) => {
    const got = clampBox(box);
    for (const k of ["x", "y", "w", "h"] as const) expect(got[k]).toBeCloseTo(want[k], 9);
  });

  it("snaps edges near the border and keeps the rest", () => {
    const snapped = snapBox({ x: 0.015, y: 0.5, w: 0.97, h: 0.2 });
    expect([snapped.x, snapped.y, snapped.w, snapped.h.toFixed(9)]).toEqual([
      0,
      0.5,
      1,
      "0.200000000",
    ]);
    const r = rectRegion({ x: 0.019, y: 0.3 }, { x: 0.4, y: 0.985 })!;
    expect([r.x, r.y, r.w, r.h]).toEqual([0, 0.3, 0.4, 0.7]);
    expect(rectRegion({ x: 0.3, y: 0.3 }, { x: 0.303, y: 0.6 })).toBeNull();
  });

  it("sizes the brush and drops strokes thinner than the smallest side", () => {
    expect(radiusFor(1)).toBeCloseTo(0.006, 12);
    expect(radiusFor(10)).toBeCloseTo(0.055, 12);
    expect(strokeRegion([{ x: 0.5, y: 0.5 }], 0.0015)).toBeNull();
    const r = strokeRegion(
      [
        { x: 0.3, y: 0.4 },
        { x: 0.5, y: 0.45 },
      ],
      0.01,
    )!;
    expect([r.x, r.y, r.w, r.h].map((v) => +v.toFixed(6))).toEqual([0.29, 0.39, 0.22, 0.07]);
    expect(r.brush!.radiusNorm).toBe(0.01);
  });

  it("erases what the eraser reaches and nothing else", () => {
    const box = rect("box", 0.4, 0.4, 0.1, 0.1);
    const stroke: Region = {
      id: "s",
      x: 0,
      y: 0,
      w: 0.2,
      h: 0.2,
      brush: { points: [{ x: 0.1, y: 0.1 }], radiusNorm: 0.02 },
    };
    const regions = [box, stroke];
    // A rectangle: the eraser radius plus 0.015 around its box.
    expect(eraseTouched(regions, [{ x: 0.524, y: 0.45 }], 0.01)).toEqual([stroke]);
    expect(eraseTouched(regions, [{ x: 0.526, y: 0.45 }], 0.01)).toBe(regions);
    // A stroke: the eraser radius plus the stroke's own.
    expect(eraseTouched(regions, [{ x: 0.129, y: 0.1 }], 0.01)).toEqual([box]);
    expect(eraseTouched(regions, [{ x: 0.131, y: 0.1 }], 0.01)).toBe(regions);
  });

  it("keeps 40 undo steps and empties redo on a change", () => {
    let h = emptyHistory();
    for (let i = 0; i <= UNDO_LIMIT; i++) h = pushHistory(h, [rect(`r${i}`)]);
    expect(h.undo).toHaveLength(40);
    expect(h.undo[0][0].id).toBe("r1");
    const undone = undoHistory(h, [rect("now")])!;
    expect(undone.regions[0].id).toBe("r40");
    expect(redoHistory(undone.history, undone.regions)!.regions[0].id).toBe("now");
    expect(pushHistory(undone.history, []).redo).toEqual([]);
    expect(undoHistory(emptyHistory(), [])).toBeNull();
  });
});

describe("presets", () => {
  it("saving under an existing name keeps its id and moves it last", () => {
    const list: UserPreset[] = [
      { id: "user-1", name: "角", regions: [] },
      { id: "user-2", name: "条", regions: [] },
    ];
    const next = savePreset(list, "角", [rect("x", 0.5, 0.5, 0.1, 0.1)], 99);
    expect(next.map((p) => p.id)).toEqual(["user-2", "user-1"]);
    expect(next[1].regions).toEqual([{ x: 0.5, y: 0.5, w: 0.1, h: 0.1 }]);
    expect(savePreset(list, "新", [], 99).at(-1)!.id).toBe("user-99");
  });

  it("looks presets up by id, the user's first", () => {
    const stored = [
      { id: "corner-br", name: "mine", regions: [{ x: 0.1, y: 0.1, w: 0.1, h: 0.1 }] },
    ];
    expect(presetRegionsById("corner-br", stored)![0].x).toBe(0.1);
    const builtin = presetRegionsById("subtitle-bar", "junk")!;
    expect(builtin).toMatchObject([BUILTIN_PRESETS[2].box]);
    expect(builtin[0].id).toMatch(/^r_[0-9a-z]+_[0-9a-z]{5}$/);
    expect(presetRegionsById("nope", [])).toBeUndefined();
  });
});

describe("error wording", () => {
  it.each([
    ["", "这张没弄成，再试一次？"],
    ["Exiting due to TERMINATE flag", "已取消"],
    ["SecurityError: tainted canvas", "这张图读不出来，另存一份再拖进来试试"],
    ["还没装消除模型，先到侧栏点一下安装", "先装一下消除模型，再抹"],
    ["先框住要去掉的地方", "先框住要去掉的地方"],
    ["无法加载图片", "这张图打不开，换一张试试"],
    ["保存失败: 权限", "存不进去，看看文件夹权限？"],
    ["onnxruntime error", "抹的时候卡住了，再试一次"],
    ["x".repeat(81), "这张没弄成，再试一次？"],
    ["图片尺寸无效", "图片尺寸无效"],
  ])("a file's %j reads %j", (raw, want) => expect(cleanupErrorText(raw)).toBe(want));

  it.each([
    ["", "没装上，检查网络后再试，或从本地装 zip"],
    ["模型文件过小，请确认", "模型文件不完整，另下一份再「从本地安装」"],
    ["仅支持 HTTPS 下载", "下载地址不对，浏览器下好再「从本地安装」"],
    ["下载失败: HTTP 404", "网络不稳，下到一半断了。再试一次，或从本地装 zip"],
    ["Connection TIMEOUT", "网络不稳，下到一半断了。再试一次，或从本地装 zip"],
    ["卸载失败", "卸不掉，过一会再试"],
    ["y".repeat(81), "没装上，检查网络后再试，或从本地装 zip"],
  ])("the panel's %j reads %j", (raw, want) => expect(panelErrorText(raw)).toBe(want));
});

describe("mosaic", () => {
  const image = (w: number, h: number, at: (x: number, y: number) => number) => {
    const d = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) d.set([at(x, y), 0, 0, 255], (y * w + x) * 4);
    return d;
  };
  const reds = (d: Uint8ClampedArray) => Array.from({ length: d.length / 4 }, (_, i) => d[i * 4]);

  it("averages a 5 × 5 area at block 6 as one block, rounding halves up", () => {
    const d = image(5, 5, (x, y) => (x === 0 && y === 0 ? 12 : 0));
    mosaic(d, 5, { x0: 0, y0: 0, x1: 5, y1: 5 }, 6);
    expect(new Set(reds(d))).toEqual(new Set([0]));
    const half = image(2, 1, (x) => (x === 0 ? 1 : 0));
    mosaic(half, 2, { x0: 0, y0: 0, x1: 2, y1: 1 }, 6);
    expect(reds(half)).toEqual([1, 1]);
  });

  it("cuts short last blocks and leaves pixels outside the area alone", () => {
    const d = image(8, 1, (x) => x * 10);
    mosaic(d, 8, { x0: 1, y0: 0, x1: 8, y1: 1 }, 3);
    expect(reds(d)).toEqual([0, 20, 20, 20, 50, 50, 50, 70]);
  });

  it("with a mask averages and writes only masked pixels", () => {
    const d = image(4, 1, (x) => [10, 20, 200, 30][x]);
    mosaic(d, 4, { x0: 0, y0: 0, x1: 4, y1: 1 }, 6, new Uint8Array([1, 1, 0, 1]));
    expect(reds(d)).toEqual([20, 20, 200, 20]);
    const none = image(2, 1, (x) => x);
    mosaic(none, 2, { x0: 0, y0: 0, x1: 2, y1: 1 }, 6, new Uint8Array([0, 0]));
    expect(reds(none)).toEqual([0, 1]);
  });

  it("skips areas under one pixel", () => {
    expect(pixelArea({ x: 0.1, y: 0.1, w: 0.009, h: 0.5 }, 100, 100)).toBeNull();
    expect(pixelArea({ x: 0.105, y: 0, w: 0.5, h: 1 }, 100, 10)).toEqual({
      x0: 10,
      y0: 0,
      x1: 61,
      y1: 10,
    });
  });
});

describe("erase progress", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("creeps towards the region's end without reaching it", () => {
    const seen: number[] = [];
    const t = new CreepTicker((p) => seen.push(p));
    const { low, high } = regionSpan(0, 90, 1, 3);
    expect(low).toBeCloseTo(1.8, 9);
    expect(high).toBeCloseTo(27, 9);
    t.start(low, high, "x");
    vi.advanceTimersByTime(140 * 200);
    t.stop();
    expect(seen[0]).toBe(2);
    expect(Math.max(...seen)).toBe(27);
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
    const count = seen.length;
    vi.advanceTimersByTime(1000);
    expect(seen.length).toBe(count);
    // No total: the whole span is one step.
    expect(regionSpan(10, 11, 0, 0)).toEqual({ low: 10.06, high: 12.06 });
  });
});

describe("files of a task", () => {
  it("takes marked inputs from the map and every input for stripping, named .cleaned", () => {
    const inputs = ["/a/x.png", "/a/y.jpeg", "/a/z.cleaned.png", "/a/noext"];
    const params = {
      outputDir: "/o",
      regionsByPath: {
        "/a/y.jpeg": [{ x: 0, y: 0, w: 1, h: 1 }],
        "/a/x.png": [],
        "/a/z.cleaned.png": "junk",
      },
      outputPathOverrides: { "/a/y.jpeg": "/o/y.cleaned-2.jpeg" },
    };
    expect(selectJobs(inputs, params, "mosaic").map((j) => j.output)).toEqual([
      "/o/y.cleaned-2.jpeg",
    ]);
    expect(selectJobs(inputs, params, "stripMeta").map((j) => j.output)).toEqual([
      "/o/x.cleaned.png",
      "/o/y.cleaned-2.jpeg",
      "/o/z.cleaned.png",
      "/o/noext.cleaned.png",
    ]);
    const flat = selectJobs(
      ["/a/p.webp"],
      { outputDir: "/o", regions: [{ x: 0, y: 0, w: 1, h: 1 }] },
      "blackout",
    );
    expect(flat.map((j) => [j.output, j.regions.length])).toEqual([["/o/p.cleaned.webp", 1]]);
    expect(cleanedName("/a/a.cleaned.png")).toBe("a.cleaned.png");
  });
});
