import { describe, expect, it } from "vitest";

import {
  hexFieldText,
  normalizeHexColor,
  COVER_COLOR_SWATCHES,
  HIGHLIGHT_COLOR_SWATCHES,
  TEXT_COLOR_SWATCHES,
} from "./color";
import { normalizeNumberText, numberFieldHint } from "./number-field";
import { displayPath } from "./path-display";
import { sliderKeyValue, sliderPointerValue, snapToStep, stepDecimals } from "./slider-math";

describe("path display", () => {
  it.each([
    ["/Users/a/Desktop/Quillbox", "/用户/a/桌面/砚帆"],
    ["C:\\Users\\a\\Documents", "C:\\用户\\a\\文稿"],
    ["/home/u/Desktop/Quillbox", "/home/u/桌面/砚帆"],
    ["/home/u/Downloads/Pictures/Music/Videos", "/home/u/下载/图片/音乐/视频"],
    ["/Users/Public/Library/Applications/", "/用户/公共/资源库/应用程序/"],
    // Only whole parts are translated, in their exact case.
    ["/home/u/MyDesktop/desktop/Quillbox.pdf", "/home/u/MyDesktop/desktop/Quillbox.pdf"],
    ["/home/u/constructor/toString", "/home/u/constructor/toString"],
    ["", ""],
  ])("%s → %s", (path, shown) => {
    expect(displayPath(path)).toBe(shown);
  });
});

describe("slider values", () => {
  it.each([
    [0.15000000000000002, 0, 1, 0.05, 0.15],
    [0.17, 0, 1, 0.05, 0.15],
    [0.18, 0, 1, 0.05, 0.2],
    [1.4, 0, 1, 0.05, 1],
    [-3, 0, 1, 0.05, 0],
    // Steps count from the minimum, not from zero.
    [12, 1, 20, 3, 13],
    [0.7, 0.1, 0.9, 0.2, 0.7],
    [55, 10, 100, 1, 55],
  ])("%s within %s..%s by %s snaps to %s", (value, min, max, step, snapped) => {
    expect(snapToStep(value, min, max, step)).toBe(snapped);
  });

  it("counts the decimals of a step", () => {
    expect([1, 0.5, 0.05, 0.125, 1e-7, 1.5e-7].map(stepDecimals)).toEqual([0, 1, 2, 3, 7, 8]);
  });

  const range = { min: 0, max: 1, step: 0.05 };
  it.each([
    ["ArrowRight", 0.1, 0.15],
    ["ArrowUp", 0.1, 0.15],
    ["ArrowLeft", 0.1, 0.05],
    ["ArrowDown", 0.1, 0.05],
    ["PageUp", 0.1, 0.35],
    ["PageDown", 0.3, 0.05],
    ["PageDown", 0.1, 0],
    ["PageUp", 0.9, 1],
    ["Home", 0.55, 0],
    ["End", 0.55, 1],
    ["Enter", 0.55, undefined],
  ])("%s from %s gives %s", (key, value, next) => {
    expect(sliderKeyValue(key, value, range)).toBe(next);
  });

  it("takes the value under the pointer, clamped to the track", () => {
    expect(sliderPointerValue(50 + 37, 50, 100, range)).toBe(0.35);
    expect(sliderPointerValue(10, 50, 100, range)).toBe(0);
    expect(sliderPointerValue(400, 50, 100, range)).toBe(1);
    expect(sliderPointerValue(60, 50, 0, range)).toBe(0);
  });
});

describe("number field", () => {
  it.each([
    ["3.7", 5, undefined, "5"],
    ["12.9", 1, 10, "10"],
    ["abc", 1, undefined, ""],
    ["", 1, undefined, ""],
    ["  ", 1, 10, ""],
    ["7.9", 1, 10, "7"],
    [" 8 ", 1, 10, "8"],
    ["-4", 1, 10, "1"],
    ["Infinity", 1, 10, ""],
  ])("%s with min %s max %s becomes %s", (text, min, max, tidy) => {
    expect(normalizeNumberText(text, min, max)).toBe(tidy);
  });

  it.each([
    ["", 5, 10, false, "请填写数值"],
    ["abc", 5, 10, false, "须为 ≥ 5 的整数"],
    ["3", 5, 10, false, "须为 ≥ 5 的整数"],
    ["6.5", 5, 10, false, "须为 ≥ 5 的整数"],
    ["11", 5, 10, false, "不能超过 10"],
    ["7", 5, 10, true, "范围5–10"],
    ["7", 5, undefined, true, "须为 ≥ 5 的整数"],
  ])("%s with min %s max %s: valid %s, %s", (text, min, max, valid, hint) => {
    expect(numberFieldHint(text, min, max)).toEqual({ valid, text: hint });
  });
});

describe("colours", () => {
  it.each([
    ["#ABC", "#aabbcc"],
    ["a1b2c3", "#a1b2c3"],
    ["#A1B2C3", "#a1b2c3"],
    ["#12", undefined],
    ["1234", undefined],
    ["#12345g", undefined],
    ["##abc", undefined],
    ["", undefined],
  ])("%s → %s", (text, color) => {
    expect(normalizeHexColor(text)).toBe(color);
  });

  it("keeps only hex digits in the field, at most six", () => {
    expect(hexFieldText("12z34g")).toBe("1234");
    expect(hexFieldText("#aBc")).toBe("aBc");
    expect(hexFieldText("1234567890")).toBe("123456");
  });

  it("has the three swatch sets, all valid colours", () => {
    expect(TEXT_COLOR_SWATCHES.flat()).toHaveLength(18);
    expect(HIGHLIGHT_COLOR_SWATCHES.flat()).toHaveLength(24);
    expect(COVER_COLOR_SWATCHES.flat()).toHaveLength(18);
    for (const c of [TEXT_COLOR_SWATCHES, HIGHLIGHT_COLOR_SWATCHES, COVER_COLOR_SWATCHES].flat(2)) {
      expect(normalizeHexColor(c)).toBe(c);
    }
  });
});
