import { describe, expect, test } from "vitest";

import type { RecentFileRecord, ToolUsageRecord } from "../../db/recents-table";
import { filterRecents, recentsEmptyText, type RecentsTab } from "./recents-filter";

const tool = (toolId: string, pinned = false): ToolUsageRecord => ({
  toolId,
  usageCount: 1,
  lastUsedAt: 0,
  pinned,
});
const file = (path: string, toolId: string): RecentFileRecord => ({
  id: path,
  path,
  name: path.split("/").pop()!,
  ext: "pdf",
  role: "input",
  toolId,
  lastAt: 0,
});

const TOOLS = [tool("pdf-merge", true), tool("image-compress"), tool("gone-tool")];
const FILES = [file("/home/u/报告/季度.pdf", "pdf-merge"), file("/tmp/scan.png", "image-ocr")];

const ids = (shown: ReturnType<typeof filterRecents>) => ({
  tools: shown.tools?.map((t) => t.toolId) ?? null,
  files: shown.files?.map((f) => f.id) ?? null,
});

describe("recents tabs and search", () => {
  test.each<[RecentsTab, string, { tools: string[] | null; files: string[] | null }]>([
    [
      "all",
      "",
      { tools: ["pdf-merge", "image-compress", "gone-tool"], files: FILES.map((f) => f.id) },
    ],
    ["tools", "", { tools: ["pdf-merge", "image-compress", "gone-tool"], files: null }],
    ["files", "", { tools: null, files: FILES.map((f) => f.id) }],
    ["pinned", "", { tools: ["pdf-merge"], files: null }],
    // A tool by its catalogue name or its id; one the catalogue lacks by its id only.
    ["all", " PDF 合并 ", { tools: ["pdf-merge"], files: [] }],
    ["tools", "GONE", { tools: ["gone-tool"], files: null }],
    // A file by name, folder in its path, or its tool id.
    ["files", "季度", { tools: null, files: ["/home/u/报告/季度.pdf"] }],
    ["files", "报告", { tools: null, files: ["/home/u/报告/季度.pdf"] }],
    ["all", "image-ocr", { tools: [], files: ["/tmp/scan.png"] }],
    ["pinned", "图片", { tools: [], files: null }],
  ])("%s with %j", (tab, query, expected) => {
    expect(ids(filterRecents(TOOLS, FILES, tab, query))).toEqual(expected);
  });

  test.each<[RecentsTab, string, [string, string]]>([
    ["all", "", ["暂无最近记录", "处理过的工具和文件会自动出现在这里"]],
    ["files", "  ", ["暂无最近记录", "处理过的工具和文件会自动出现在这里"]],
    ["pinned", "", ["还没有固定的工具", "处理过的工具和文件会自动出现在这里"]],
    ["pinned", " 合同 ", ["未找到与「合同」匹配的记录", "试试其它关键词"]],
  ])("empty %s with %j", (tab, query, lines) => {
    expect(recentsEmptyText(tab, query)).toEqual(lines);
  });
});
