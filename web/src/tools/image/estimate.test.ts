import { describe, expect, it } from "vitest";

import {
  compressEstimateView,
  compressFileEstimate,
  formatEstimateView,
  type ImageMetrics,
} from "./estimate";
import {
  chooseLevel,
  levelQuality,
  moveQualitySlider,
  proposedTargetBytes,
  targetBytesFromKb,
  targetKb,
} from "./levels";
import { REST_POSITION, springSettled, springStep } from "./spring";

const MB = 1_048_576;
const m = (format: string, width: number, height: number, size: number): ImageMetrics => ({
  format,
  width,
  height,
  size,
});

describe("compression estimate", () => {
  it.each([
    // metrics, level, quality → reduction, hint
    [m("png", 1000, 1000, MB), "standard", 85, 15, "在尽量保持画面的前提下缩小体积"],
    [m("png", 1000, 1000, MB), "strong", 72, 82, "较强档会把 PNG 转为 JPG，体积通常能明显变小"],
    [m("png", 4096, 2048, 8 * MB), "strong", 72, 30, "较强档会把 PNG 转为 JPG，体积通常能明显变小"],
    [m("bmp", 100, 100, 30_000), "strong", 72, 82, "位图会转为 JPG，体积通常大幅下降"],
    [m("bmp", 100, 100, 30_000), "custom", 60, 72, "位图会转为 JPG"],
    [m("jpeg", 4096, 4096, 4 * MB), "strong", 72, 20, "图片较大，会适当缩小，更适合分享与插入文档"],
    [m("jpg", 2000, 1000, 2 * MB), "strong", 72, 71, "原图体积偏大，重编码后可能明显变小"],
    [m("webp", 1000, 1000, 190_000), "strong", 72, 41, "仍有较可观的压缩空间"],
    [m("jpg", 1000, 1000, 50_000), "strong", 72, 12, "主要通过降低清晰度来减小体积"],
    [m("webp", 1000, 1000, 200_000), "standard", 85, 16, "在尽量保持画面的前提下缩小体积"],
    [m("jpg", 1000, 1000, 120_000), "standard", 85, 14, "已有一定压缩，减幅适中"],
    [m("jpg", 1000, 1000, 50_000), "custom", 95, 4, "已高度压缩，体积变化可能不大"],
  ] as const)("%j at %s/%i: %i%% %s", (metrics, level, quality, reduction, hint) => {
    expect(compressFileEstimate(metrics, level, quality)).toMatchObject({ reduction, hint });
  });

  it("treats a record without pixels as no metrics", () => {
    expect(compressFileEstimate(m("png", 0, 10, 100), "standard", 85)).toBeUndefined();
    const view = compressEstimateView(
      { fileCount: 1, list: [m("png", 0, 0, 100)], loading: false, ready: true },
      "standard",
      85,
    );
    expect(view.text).toBe("无法预估体积，可直接压");
  });

  it.each([
    [{ fileCount: 0, list: [], loading: false, ready: true }, "", "添加图片后可预览预计体积。"],
    [{ fileCount: 2, list: [], loading: true, ready: false }, "正在分析图片…", ""],
    [
      { fileCount: 9, list: [], loading: false, ready: false },
      "共 9 张，悬停文件行可看单张预估",
      "",
    ],
    [
      { fileCount: 1, list: [m("png", 1000, 1000, MB)], loading: false, ready: true },
      "预计约 870.4 KB（可减约 15%） · 当前 1.00 MB",
      "在尽量保持画面的前提下缩小体积",
    ],
    [
      {
        fileCount: 2,
        list: [m("bmp", 10, 10, 1000), m("png", 1000, 1000, MB)],
        loading: false,
        ready: true,
      },
      "预计合计约 870.7 KB（可减约 15%） · 当前 1.00 MB",
      "位图会转为 JPG",
    ],
  ])("view %j", (state, text, hint) => {
    expect(compressEstimateView(state, "standard", 85)).toEqual({ text, hint });
  });
});

describe("conversion estimate", () => {
  const view = (list: ImageMetrics[], target: "png" | "jpg" | "webp", quality = 90) =>
    formatEstimateView(
      {
        fileCount: list.length,
        list,
        exts: list.map((x) => x.format),
        loading: false,
        ready: true,
      },
      target,
      quality,
    );
  it.each([
    // the middle when the range is narrow, a grown file flagged
    [[m("jpg", 1000, 1000, 200_000)], "png", "预计约 1.10 MB（粗估） · 当前 195.3 KB · 可能变大"],
    // the 1.5 × size floor of a JPG turned PNG
    [[m("jpg", 100, 100, 50_000)], "png", "预计约 73.2 KB（粗估） · 当前 48.8 KB · 可能变大"],
    [[m("bmp", 100, 100, 30_000)], "png", "预计约 4.4 KB–13.2 KB（粗估） · 当前 29.3 KB"],
    [[m("png", 1000, 1000, MB)], "jpg", "预计约 145.5 KB–258.8 KB（粗估） · 当前 1.00 MB"],
    [
      [m("png", 1000, 1000, MB), m("bmp", 1000, 1000, 3 * MB)],
      "webp",
      "预计合计约 184.2 KB–265.0 KB（粗估） · 当前 4.00 MB",
    ],
    [[m("png", 10, 10, 500)], "webp", "预计约 1.0 KB（粗估） · 当前 500 B · 可能变大"],
  ] as const)("%j to %s", (list, target, text) => {
    expect(view([...list], target).text).toBe(text);
  });

  it("leaves out files already in the target", () => {
    expect(view([m("jpeg", 10, 10, 900)], "jpg")).toEqual({
      text: "和目标格式一样，不用转",
      hint: "改上面的目标格式再转，例如 PNG 或 WebP",
    });
    expect(view([m("jpg", 1000, 1000, 200_000), m("png", 1000, 1000, MB)], "jpg").text).toBe(
      "预计约 145.5 KB–258.8 KB（粗估） · 当前 1.00 MB",
    );
  });
});

describe("levels and the target field", () => {
  it("the slider makes the level custom; choosing a level resets its quality", () => {
    expect(moveQualitySlider(63.6)).toEqual({ compressLevel: "custom", jpegQuality: 64 });
    expect(moveQualitySlider(20)).toEqual({ compressLevel: "custom", jpegQuality: 60 });
    expect(chooseLevel("standard")).toEqual({ compressLevel: "standard", jpegQuality: 85 });
    expect(levelQuality("strong", 90)).toBe(72);
    expect(levelQuality("custom", 96)).toBe(95);
  });

  it.each([
    [3 * MB, 1229],
    [100 * 1024, 100],
    [undefined, 200],
  ])("a %s-byte file proposes %i KB", (size, kb) => {
    expect(targetKb(proposedTargetBytes(size))).toBe(kb);
  });

  it.each([
    [30, undefined],
    [Number.NaN, undefined],
    [50, 51_200],
    [200, 204_800],
  ])("typing %s KB stores %s", (kb, bytes) => {
    expect(targetBytesFromKb(kb)).toBe(bytes);
  });
});

describe("the reveal spring", () => {
  it("settles at the rest position from the left edge without overshooting past the edges", () => {
    let s = { position: 0, velocity: 0 };
    let frames = 0;
    while (!springSettled(s) && frames < 1000) {
      s = springStep(s, 1 / 60);
      expect(s.position).toBeGreaterThanOrEqual(0);
      expect(s.position).toBeLessThanOrEqual(1);
      frames++;
    }
    expect(frames).toBeGreaterThan(10);
    expect(frames).toBeLessThan(120);
    expect(Math.abs(s.position - REST_POSITION)).toBeLessThan(0.002);
  });

  it("stops dead at an edge and caps a long frame", () => {
    expect(springStep({ position: 0.99, velocity: 5 }, 0.016, 1.2)).toEqual({
      position: 1,
      velocity: 0,
    });
    expect(springStep({ position: 0.01, velocity: -5 }, 0.016)).toEqual({
      position: 0,
      velocity: 0,
    });
    const s = { position: 0.2, velocity: 0 };
    expect(springStep(s, 2)).toEqual(springStep(s, 0.033));
  });
});
