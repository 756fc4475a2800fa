import { describe, expect, it } from "vitest";
import { TOOLS, findTool, isOpenable, toolsByCategory, unavailableMark } from "./catalogue";

describe("tool catalogue", () => {
  it("lists every tool once, grouped in category order", () => {
    expect(TOOLS).toHaveLength(36);
    expect(new Set(TOOLS.map((t) => t.id)).size).toBe(36);
    expect(new Set(TOOLS.filter((t) => t.view).map((t) => t.view)).size).toBe(27);
    expect(toolsByCategory(true).map((g) => g.name)).toEqual([
      "AI",
      "PDF",
      "文档",
      "图片",
      "Excel",
      "文件",
      "文本",
    ]);
    const hidden = toolsByCategory(false);
    expect(hidden.map((g) => g.category)).not.toContain("ai");
    expect(hidden.flatMap((g) => g.tools)).toHaveLength(30);
    expect(TOOLS.filter((t) => t.recommended).map((t) => t.id)).toEqual([
      "pdf-merge",
      "image-ocr",
      "pdf-extract",
      "markdown-doc",
    ]);
  });

  it.each([
    ["pdf-merge", "Linux x86_64", true, undefined],
    ["word-to-pdf", "Linux x86_64", false, "当前系统暂不支持"],
    ["excel-to-pdf", "MacIntel", false, "当前系统暂不支持"],
    ["ppt-to-pdf", "Win32", true, undefined],
    ["file-dedupe", "Win32", false, "即将上线"],
    ["ai-assistant", "Linux x86_64", false, "即将上线"],
  ])("%s on %s", (id, platform, openable, mark) => {
    const tool = findTool(id)!;
    expect(isOpenable(tool, platform)).toBe(openable);
    expect(unavailableMark(tool, platform)).toBe(mark);
  });
});
