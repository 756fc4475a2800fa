import { describe, expect, test } from "vitest";

import { openableToolGroups, upcomingEntries, upcomingOpen } from "./sidebar-groups";

const LINUX_UPCOMING = [
  "excel-to-pdf",
  "ppt-to-pdf",
  "word-to-pdf",
  "file-organize",
  "file-dedupe",
  "text-numbering",
  "batch-pipeline",
  "output-templates",
];

describe("sidebar upcoming group", () => {
  test.each([
    [false, "Linux x86_64", LINUX_UPCOMING],
    [
      true,
      "Linux x86_64",
      [
        // Chinese collation puts Han before Latin: 本地 (ben), 发票 (fa), 文档 (wen), then AI, OCR.
        "ai-translate",
        "ai-invoice-parse",
        "ai-chat-doc",
        "ai-doc-summary",
        "ai-hub",
        "ai-assistant",
        "ai-ocr-proofread",
        ...LINUX_UPCOMING,
      ],
    ],
    [
      false,
      "Win32",
      ["file-organize", "file-dedupe", "text-numbering", "batch-pipeline", "output-templates"],
    ],
  ])("AI shown %s on %s: by category, then by Chinese name", (showAi, platform, expected) => {
    expect(upcomingEntries(showAi, platform).map((e) => e.id)).toEqual(expected);
  });

  test.each([
    // stored, count, open
    [null, 5, true],
    [null, 6, false],
    [null, 0, true],
    ["true", 15, true],
    ["false", 2, false],
    ["junk", 8, false],
  ])("stored %j with %i entries: open %s", (stored, count, open) => {
    expect(upcomingOpen(stored, count)).toBe(open);
  });

  test("the openable groups hold no unsupported tool and no empty category", () => {
    const groups = openableToolGroups(true, "Linux x86_64");
    expect(groups.map((g) => g.category)).toEqual(["pdf", "doc", "image", "excel", "file", "text"]);
    const ids = groups.flatMap((g) => g.tools.map((t) => t.id));
    expect(ids).not.toContain("word-to-pdf");
    expect(ids).toContain("pdf-to-word");
  });
});
