// The recognition runner with the shipped models through the real core.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import type { TaskRecord } from "../../db/tasks";
import type { RunnerContext } from "../../tasks/queue";
import { bindHostShell, releaseHostShell } from "../../test-support/host-shell";
import type { OcrResult } from "./client";
import { ocrResultText } from "./result-text";
import { createOcrRunner } from "./runner";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
// Rendering and recognition through a real core: slow on a loaded machine, never hung.
vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });

let dir: string;
beforeAll(async () => {
  await bindHostShell();
  dir = mkdtempSync(join(tmpdir(), "qb-ocr-"));
  writeFileSync(join(dir, "text.txt"), "砚帆本地识别");
  execFileSync("pango-view", [
    "--no-display",
    "-q",
    "--font",
    "Noto Sans CJK SC 28",
    "--dpi",
    "96",
    "--margin",
    "24",
    "--background",
    "white",
    "--foreground",
    "black",
    "-o",
    join(dir, "line.png"),
    join(dir, "text.txt"),
  ]);
  writeFileSync(join(dir, "broken.png"), "not an image");
}, 180_000);
afterAll(releaseHostShell);

const runner = createOcrRunner(() => ({ language: "zh", minConfidence: 0.6 }));

function context(inputs: string[], outputPath: string, cancelAt?: number) {
  const steps: [number, string][] = [];
  const ctx: RunnerContext = {
    task: {
      id: `t-${Math.random()}`,
      kind: "image.ocr",
      inputs,
      params: { outputPath },
    } as unknown as TaskRecord,
    isCanceled: () => cancelAt !== undefined && steps.length >= cancelAt,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  return { ctx, steps };
}

describe("the result file", () => {
  test("two images, one unreadable: the summary, a text block and a [失败] block", async () => {
    const outputPath = join(dir, "out", "识别.txt");
    const { ctx, steps } = context([join(dir, "line.png"), join(dir, "broken.png")], outputPath);
    expect(await runner(ctx)).toEqual({ output: outputPath });
    const text = readFileSync(outputPath, "utf8");
    const lines = text.split("\n");
    expect(lines.slice(0, 3)).toEqual(["# Quillbox OCR", "", "共 2 张图片，成功 1 张"]);
    expect(lines[3]).toMatch(/^生成时间: \d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}$/);
    expect(lines.slice(4, 10)).toEqual(["", "-".repeat(40), "", "# line.png", "", "砚帆本地识别"]);
    expect(lines.slice(10, 14)).toEqual(["", "-".repeat(40), "", "# broken.png"]);
    expect(lines[15]).toMatch(/^\[失败\] /);
    expect(text.endsWith("\n")).toBe(false);
    expect(steps.slice(0, 2)).toEqual([
      [8, "准备 OCR…"],
      [12, "连接 OCR 引擎…"],
    ]);
    expect(steps.at(-1)).toEqual([90, "正在保存结果…"]);
    expect(steps.slice(2, -1).every(([p]) => p >= 16 && p <= 75)).toBe(true);
  }, 180_000);

  test("a cancellation during recognition writes no file", async () => {
    const outputPath = join(dir, "cancelled.txt");
    const { ctx } = context([join(dir, "line.png")], outputPath, 3);
    expect(await runner(ctx)).toEqual({});
    expect(existsSync(outputPath)).toBe(false);
  }, 180_000);

  test("empty text and a failure without an error read as the fixed words", () => {
    const r = (o: Partial<OcrResult>): OcrResult => ({
      fileName: "a.png",
      path: "/a.png",
      text: "",
      lines: [],
      wordCount: 0,
      success: true,
      error: null,
      ...o,
    });
    const text = ocrResultText(
      [r({}), r({ fileName: "b.png", success: false })],
      new Date(2026, 0, 2, 3, 4, 5),
    );
    expect(text).toContain("生成时间: 2026/1/2 03:04:05");
    expect(text).toContain("# a.png\n\n(未识别到文字)");
    expect(text.endsWith("# b.png\n\n[失败] 未知错误")).toBe(true);
  });
});
