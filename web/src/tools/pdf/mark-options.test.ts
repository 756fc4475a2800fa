// Watermark settings, regions and the stamp knock-out as pure tables.
import { describe, expect, test, vi } from "vitest";
import { normalizeRegions } from "./edit";
import { knockOutStampPixels, type Rgba } from "./knockout";
import { computeTiledWatermarkCenters } from "./watermark";
import {
  clampWatermarkAngle,
  clampWatermarkPlacement,
  deleteUserPreset,
  isWatermarkAnglePreset,
  newUserPreset,
  normalizeWatermarkColor,
  parseWatermarkColor,
  placementMatchesGrid,
  renameUserPreset,
  resolveWatermarkDrawOrder,
  resolveWatermarkFontSizePt,
  resolveWatermarkTokens,
  watermarkOutputPath,
  watermarkPresets,
  widenTypedColor,
} from "./watermark-options";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

const A4 = { width: 595.28, height: 841.89 };

describe("tiled centres", () => {
  test.each([
    ["normal", 180, 117.6],
    ["dense", 129.6, 84.672],
  ] as const)("%s: steps %f × %f, rows from the top, columns past the right edge", (d, sx, sy) => {
    const centers = computeTiledWatermarkCenters(A4, 100, 42, d);
    const xs = [...new Set(centers.map((c) => c.x))];
    const ys = [...new Set(centers.map((c) => c.y))];
    expect(xs[1] - xs[0]).toBeCloseTo(sx, 6);
    expect(ys[0] - ys[1]).toBeCloseTo(sy, 6);
    expect(ys[0]).toBeCloseTo(A4.height - sy / 2, 6);
    // The last column and row still start inside half a step of the page.
    expect(xs.at(-1)!).toBeLessThanOrEqual(A4.width + sx / 2);
    expect(xs.at(-1)! + sx).toBeGreaterThan(A4.width + sx / 2);
    expect(ys.at(-1)!).toBeGreaterThanOrEqual(-sy / 2);
    expect(ys.at(-1)! - sy).toBeLessThan(-sy / 2);
    expect(centers).toHaveLength(xs.length * ys.length);
  });

  test("a short text steps by three font sizes", () => {
    const [a, b] = computeTiledWatermarkCenters(A4, 10, 42);
    expect(b.x - a.x).toBeCloseTo(126, 6);
  });
});

describe("normalisers", () => {
  test.each([
    ["#ABCDEF", "#abcdef"],
    [" #10B981 ", "#10b981"],
    ["red", "#10b981"],
    ["#abc", "#10b981"],
    [42, "#10b981"],
  ])("colour %j → %s", (input, out) => expect(normalizeWatermarkColor(input)).toBe(out));

  test("typed colours widen, parsing gives shares or 0.45 grey", () => {
    expect(widenTypedColor("#ABC")).toBe("#aabbcc");
    expect(widenTypedColor("#123456")).toBe("#123456");
    expect(parseWatermarkColor("#ff8000")).toEqual({ r: 1, g: 128 / 255, b: 0 });
    expect(parseWatermarkColor("nope")).toEqual({ r: 0.45, g: 0.45, b: 0.45 });
  });

  test.each([
    [200, 180],
    [-181, -180],
    ["x", 0],
    [44.6, 45],
    [NaN, 0],
    ["30", 30],
  ])("angle %j → %d", (input, out) => expect(clampWatermarkAngle(input)).toBe(out));

  test("angle presets, placements, sizes, draw order", () => {
    expect([0, 45, 90, -45].every(isWatermarkAnglePreset)).toBe(true);
    expect(isWatermarkAnglePreset(30)).toBe(false);
    expect([0, 0.5, 2, NaN].map(clampWatermarkPlacement)).toEqual([0.05, 0.5, 0.95, 0.5]);
    expect(placementMatchesGrid({ x: 0.8805, y: 0.1195 }, "top-right")).toBe(true);
    expect(placementMatchesGrid({ x: 0.882, y: 0.12 }, "top-right")).toBe(false);
    expect(["small", "medium", "large", "huge"].map(resolveWatermarkFontSizePt)).toEqual([
      32, 42, 54, 42,
    ]);
    expect(resolveWatermarkDrawOrder("under")).toBe("content-over-watermark");
    expect(resolveWatermarkDrawOrder("over")).toBe("watermark-over-content");
  });
});

describe("presets", () => {
  test("two built-in presets first; only user presets are renamed or deleted", () => {
    const user = newUserPreset({ ...watermarkPresets([])[0], name: "我的" }, 1700000000000);
    expect(user.id).toBe("user-1700000000000");
    const list = watermarkPresets([user, { id: "builtin-x", name: "forged" }, "junk"]);
    expect(list.map((p) => p.id)).toEqual([
      "builtin-yanfan",
      "builtin-confidential",
      "user-1700000000000",
    ]);
    expect(list[1]).toMatchObject({ text: "机密", color: "#ef4444", angle: 45, tiled: true });
    expect(renameUserPreset(list, "builtin-yanfan", "x")[0].name).toBe("砚帆 · 标准");
    expect(renameUserPreset(list, user.id, "新名")[2].name).toBe("新名");
    expect(deleteUserPreset(list, "builtin-confidential")).toHaveLength(3);
    expect(deleteUserPreset(list, user.id)).toHaveLength(2);
  });
});

describe("tokens and output paths", () => {
  const now = new Date(2024, 4, 6, 9, 5);
  test.each([
    ["{文件名} 第{页码}页", "/a/合同.PDF", 3, "ymd", "合同 第3页"],
    ["  {日期}-{日期} ", "x.pdf", 1, "ymd", "20240506-20240506"],
    ["{日期}", "x.pdf", 1, "ymd-hm", "20240506-0905"],
    ["   ", "x.pdf", 1, "ymd", ""],
  ])("%j in %s, page %i, %s", (text, file, page, dateFormat, out) => {
    expect(resolveWatermarkTokens(text, { fileName: file, page, dateFormat, now })).toBe(out);
  });

  const names = { compressSuffix: "", formatSuffix: "", watermarkSuffix: "" };
  test.each([
    [{ watermarkSuffix: "-wm.pdf" }, "/out/合同-wm.pdf", names],
    [{}, "/out/合同-水印.pdf", names],
    [{ watermarkSuffix: "  " }, "/out/合同-已加.pdf", { ...names, watermarkSuffix: "-已加" }],
    [{ watermarkOutputMode: "replace" }, "/in/合同.pdf", names],
  ])("params %j → %s", (params, out, settings) => {
    expect(watermarkOutputPath("/in/合同.pdf", { ...params, outputDir: "/out" }, settings)).toBe(
      out,
    );
  });
});

describe("regions", () => {
  test.each([
    [{ pageIndex: 0, x: 0.1, y: 0.1, w: 0.003, h: 0.5 }, null],
    [
      { pageIndex: 0, x: 0.9, y: 0.2, w: 0.5, h: 0.3 },
      { pageIndex: 0, x: 0.9, y: 0.2, w: 0.1, h: 0.3 },
    ],
    [
      { pageIndex: 2.7, x: -1, y: 0, w: 5, h: 1 },
      { pageIndex: 2, x: 0, y: 0, w: 1, h: 1 },
    ],
    [
      { pageIndex: -3, x: NaN, y: 0.5, w: 0.5, h: 1e9 },
      { pageIndex: 0, x: 0, y: 0.5, w: 0.5, h: 0.5 },
    ],
    [{ pageIndex: "x", x: 0, y: 0, w: NaN, h: 1 }, null],
  ])("%j → %j", (region, out) => {
    const got = normalizeRegions([region]);
    if (out === null) return expect(got).toEqual([]);
    for (const [key, value] of Object.entries(out)) {
      expect(got[0][key as keyof typeof out]).toBeCloseTo(value, 9);
    }
  });

  test("anything but a list is no regions", () => {
    expect(normalizeRegions({ x: 1 })).toEqual([]);
    expect(normalizeRegions([null, 3])).toEqual([]);
  });
});

describe("stamp knock-out", () => {
  function image(w: number, h: number, paint: (x: number, y: number) => number[]): Rgba {
    const data = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) data.set(paint(x, y), (y * w + x) * 4);
    return { width: w, height: h, data };
  }
  const alpha = (img: Rgba, x: number, y: number) => img.data[(y * img.width + x) * 4 + 3];

  test("a red ring on white: the margin goes, the ring and the white inside it stay", () => {
    const img = image(60, 60, (x, y) => {
      const d = Math.hypot(x - 30, y - 30);
      return d > 18 && d < 24 ? [200, 20, 30, 255] : [255, 255, 255, 255];
    });
    expect(knockOutStampPixels(img)).toEqual({ knockedOut: true });
    expect(alpha(img, 0, 0)).toBe(0);
    expect(alpha(img, 59, 30)).toBe(0);
    expect(alpha(img, 30 + 21, 30)).toBe(255);
    // Enclosed by the ring, so not reached from the border.
    expect(alpha(img, 30, 30)).toBe(255);
  });

  test("a faint stamp that would all but vanish is kept whole", () => {
    // Light grey ink (luminance above 0.72, no chroma) on white: all background but one dot.
    const img = image(40, 40, (x, y) =>
      x === 20 && y === 20
        ? [0, 0, 0, 255]
        : x > 5 && x < 35
          ? [200, 200, 200, 255]
          : [255, 255, 255, 255],
    );
    const before = img.data.slice();
    expect(knockOutStampPixels(img)).toEqual({ knockedOut: false });
    expect(img.data).toEqual(before);
  });

  test("an all-transparent stamp counts as knocked out; a light pixel with colour is ink", () => {
    expect(knockOutStampPixels(image(5, 5, () => [0, 0, 0, 0]))).toEqual({ knockedOut: true });
    const img = image(3, 3, (x, y) =>
      x === 1 && y === 1 ? [255, 200, 200, 255] : [250, 250, 250, 255],
    );
    knockOutStampPixels(img);
    expect(alpha(img, 1, 1)).toBe(255);
    expect(alpha(img, 0, 0)).toBe(0);
  });
});
