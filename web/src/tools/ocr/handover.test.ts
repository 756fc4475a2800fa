import { describe, expect, test } from "vitest";

import { handOverToTextTools, imagesSummary } from "./handover";

describe("handing recognised text to the text tools", () => {
  test.each([
    ["text-invoice", "/out/识别.txt", "invoice", "发票号码 12345678"],
    ["text-clean", "/out/识别.txt", "clean", "发票号码 12345678"],
    ["pdf-extract", "/out/识别.txt", "clean", "发票号码 12345678"],
    // Unreadable or missing: the tools open without text.
    ["text-invoice", "/out/gone.txt", "invoice", ""],
    ["text-clean", undefined, "clean", ""],
  ])("target %s, file %s → %s mode", async (target, output, tab, text) => {
    const opened: [string, string][] = [];
    const read = async (path: string) => {
      if (path !== "/out/识别.txt") throw new Error("没有这个文件");
      return "发票号码 12345678";
    };
    await handOverToTextTools(target, output, (t, x) => opened.push([t, x]), read);
    expect(opened).toEqual([[tab, text]]);
  });
});

test.each([
  [[], "暂无图片"],
  [[1000, 24], "共 2 张 · 1.0 KB"],
  [[10 * 1024 * 1024], "共 1 张 · 10.00 MB"],
])("the footer's summary of %j", (sizes, want) => {
  expect(imagesSummary(sizes)).toBe(want);
});
