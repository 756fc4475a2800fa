import { describe, expect, it } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import { compressHandoff, compressSummary, formatSummary } from "./summary";

const task = (inputs: string[], params: Record<string, unknown>) =>
  ({ id: "t", kind: "image.compress", inputs, params }) as unknown as TaskRecord;
const names = { compressSuffix: "-小", formatSuffix: "", watermarkSuffix: "" };

describe("finished summaries", () => {
  it.each([
    [
      ["/a.png"],
      { compressBefore: 2048, compressAfter: 1024, compressLevel: "standard" },
      "2.0 KB → 1.0 KB（减小 50%） · 主区可拖线对照",
    ],
    [
      ["/a.png", "/b.png"],
      {
        compressBefore: 1000,
        compressAfter: 1100,
        compressLevel: "strong",
        compressNotes: ["", "已压到 1 KB"],
      },
      "1000 B → 1.1 KB（体积略增 · PNG 已转 JPG；若原图已高度压缩，体积可能略增） · 较强档（PNG 可能已转 JPG） · 已压到 1 KB",
    ],
    [
      ["/a.png", "/b.png"],
      { compressBefore: 1000, compressAfter: 1004, compressLevel: "custom" },
      "1000 B → 1004 B（体积几乎不变） · 自定义质量",
    ],
    [
      ["/a.png", "/b.png"],
      { compressBefore: 1000, compressAfter: 1100, compressLevel: "standard" },
      "1000 B → 1.1 KB（体积略增 · 已压缩 PNG 结构或轻度重编码，部分图片体积可能略增）",
    ],
  ])("compression of %j with %j", (inputs, params, line) => {
    expect(compressSummary(task(inputs, params))).toBe(line);
  });

  it("conversion: skipped files, notes and the first three failures", () => {
    const s = formatSummary(
      task(["/a"], {
        formatSuccessCount: 2,
        formatBefore: 2048,
        formatAfter: 1024,
        formatSkippedCount: 1,
        formatNotes: ["跳过 1 张（本来就是 PNG）"],
        formatFailures: ["e1", "e2", "e3", "e4"].map((error) => ({ path: "/x", error })),
      }),
    );
    expect(s).toEqual({
      line: "转好了 2 张 · 2.0 KB → 1.0 KB · 跳过 1 张同格式",
      notes: ["跳过 1 张（本来就是 PNG）"],
      failures: "4 张没转成：e1；e2；e3",
    });
  });
});

describe("hand-overs", () => {
  it("to batch rename: the written paths and a rule that takes the suffix off", () => {
    const done = task(["/i/a.png", "/i/b.png"], {
      outputDir: "/o",
      compressOutputPaths: ["/o/a-小.jpg", "/o/b-小 (1).png"],
    });
    expect(compressHandoff("file-rename", done, names)).toEqual({
      target: "file-rename",
      compressOutputPaths: ["/o/a-小.jpg", "/o/b-小 (1).png"],
      outputDir: "/o",
      renameRulePatch: { replaceFrom: "-小", replaceTo: "", useSequence: false },
      fromWorkflow: false,
    });
  });

  it("to images-to-PDF: the names the rule predicts when the results carry none", () => {
    const done = task(["/i/a.bmp"], { outputDir: "/o", compressLevel: "standard" });
    expect(compressHandoff("image-to-pdf", done, names)).toEqual({
      target: "image-to-pdf",
      compressOutputPaths: ["/o/a-小.jpg"],
      outputDir: "/o",
      fromWorkflow: false,
    });
  });
});
