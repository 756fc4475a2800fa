import { describe, expect, test } from "vitest";

import { TOOLS } from "../catalogue";
import { greetingForHour, homeGreeting } from "./greeting";
import { allToolsView, enterTarget, recommendedTools, searchHome, shortcutTools } from "./search";
import type { HomeWorkflow } from "./workflows";

const LINUX = "Linux x86_64";
const WINDOWS = "Win32";

describe("greeting", () => {
  test.each([
    [0, "夜深了", "砚帆还在。不急的话，明天再做。"],
    [5, "夜深了", "砚帆还在。不急的话，明天再做。"],
    [6, "早上好", "趁晨光正好，处理今天的重要文件。"],
    [8, "早上好", "趁晨光正好，处理今天的重要文件。"],
    [9, "上午好", "上午效率最高，趁现在集中处理。"],
    [12, "中午好", "午后了，泡杯茶再看文档。"],
    [14, "下午好", "继续加油，今天快过半了。"],
    [18, "傍晚好", "天快黑了，再处理一份就收工吧。"],
    [21, "晚上好", "夜晚安静，适合专心整理文件。"],
    [23, "夜深了", "砚帆还在。不急的话，明天再做。"],
  ])("at %i h: %s", (hour, title, subtitle) => {
    expect(greetingForHour(hour)).toEqual({ title, subtitle });
  });

  test("a festival's greeting replaces the hour's", () => {
    const festival = { title: "新年好", subtitle: "x" };
    expect(homeGreeting(new Date(2026, 0, 1, 9), festival)).toBe(festival);
    expect(homeGreeting(new Date(2026, 0, 1, 9), null).title).toBe("上午好");
  });
});

const workflows: HomeWorkflow[] = [
  { id: "w1", title: "合同归档", summary: "压缩、页码、加密", roleLabel: "法务" },
  { id: "w2", title: "扫描件整理", summary: "识别后提取发票", roleLabel: "财务" },
];

const ids = (s: ReturnType<typeof searchHome>) => s.groups.flatMap((g) => g.tools.map((t) => t.id));

describe("home search", () => {
  test.each([
    // query, AI shown, matching tool ids
    ["  PDF 合并 ", false, ["pdf-merge"]],
    ["瘦个身", false, ["pdf-compress"]],
    ["webp", false, ["image-format"]],
    ["Word 转", false, ["word-to-pdf"]],
    ["翻译", false, []],
    ["翻译", true, ["ai-translate"]],
    ["excel", false, ["excel-to-pdf", "excel-to-csv", "excel-merge", "excel-split"]],
  ])("%j (AI %s) finds %j", (query, showAiModules, expected) => {
    expect(ids(searchHome(query, { showAiModules, workflows: [] }))).toEqual(expected);
  });

  test("tools are grouped in category order and empty groups are left out", () => {
    const s = searchHome("转", { showAiModules: false, workflows: [] });
    expect(s.groups.map((g) => g.category)).toEqual(["pdf", "doc", "image", "excel"]);
    expect(s.toolCount).toBe(s.groups.reduce((n, g) => n + g.tools.length, 0));
  });

  test.each([
    ["合同", ["w1"]],
    ["财务", ["w2"]],
    ["发票", ["w2"]],
    ["", []],
  ])("workflows matching %j by title, summary or role", (query, expected) => {
    const s = searchHome(query, { showAiModules: false, workflows });
    expect(s.workflows.map((w) => w.id)).toEqual(expected);
  });

  test.each([
    // query, platform, what Enter opens
    ["合同", LINUX, { kind: "workflow", id: "w1" }],
    ["excel", LINUX, { kind: "tool", id: "excel-to-csv" }],
    ["excel", WINDOWS, { kind: "tool", id: "excel-to-pdf" }],
    ["Word 转", LINUX, { kind: "tool", id: "word-to-pdf" }],
    ["凭证", LINUX, { kind: "tool", id: "text-numbering" }],
    ["nothing-like-this", LINUX, null],
    ["   ", LINUX, null],
  ])("Enter on %j (%s) opens %j", (query, platform, expected) => {
    const s = searchHome(query, { showAiModules: false, workflows });
    expect(enterTarget(s, platform)).toEqual(expected);
  });
});

describe("digit shortcuts", () => {
  test.each([
    [
      "",
      LINUX,
      [
        "pdf-merge",
        "pdf-compress",
        "image-to-pdf",
        "pdf-split",
        "pdf-organize",
        "pdf-rotate",
        "pdf-watermark",
        "pdf-edit",
        "pdf-bundle",
      ],
    ],
    ["excel", LINUX, ["excel-to-csv", "excel-merge", "excel-split"]],
    ["excel", WINDOWS, ["excel-to-pdf", "excel-to-csv", "excel-merge", "excel-split"]],
    ["图片", LINUX, ["image-to-pdf", "pdf-to-images", "image-ocr", "image-compress"]],
  ])("for %j on %s", (query, platform, expected) => {
    const s = searchHome(query, { showAiModules: true, workflows: [] });
    expect(shortcutTools(s.groups, platform).map((t) => t.id)).toEqual(expected);
  });
});

describe("all tools", () => {
  const groups = searchHome("", { showAiModules: false, workflows: [] }).groups;
  const shownTools = TOOLS.filter((t) => t.category !== "ai");

  test("collapsed shows the first category and counts every other tool as hidden", () => {
    const v = allToolsView(groups, LINUX, false);
    expect(v.shown.map((g) => g.category)).toEqual(["pdf"]);
    expect(v.shown[0].tools).toHaveLength(12);
    expect(v.planned).toEqual([]);
    expect(v.hiddenCount).toBe(shownTools.length - 12);
  });

  test("expanded shows the openable tools by category, then the not openable ones", () => {
    const v = allToolsView(groups, LINUX, true);
    expect(v.shown.map((g) => g.category)).toEqual([
      "pdf",
      "doc",
      "image",
      "excel",
      "file",
      "text",
    ]);
    expect(v.planned.map((t) => t.id)).toEqual([
      "word-to-pdf",
      "excel-to-pdf",
      "ppt-to-pdf",
      "file-organize",
      "file-dedupe",
      "text-numbering",
    ]);
  });

  test("the AI category has nothing openable, so it never heads the list", () => {
    const withAi = searchHome("", { showAiModules: true, workflows: [] }).groups;
    const v = allToolsView(withAi, WINDOWS, false);
    expect(v.shown.map((g) => g.category)).toEqual(["pdf"]);
    expect(v.hiddenCount).toBe(TOOLS.length - 15);
  });

  test("four recommended openable tools", () => {
    expect(recommendedTools(LINUX).map((t) => t.id)).toEqual([
      "pdf-merge",
      "image-ocr",
      "pdf-extract",
      "markdown-doc",
    ]);
  });
});
