import { describe, expect, test } from "vitest";

import { resultSummary } from "./summary";

const GROWN_STANDARD = "纯矢量 PDF 结构优化后体积可能略增；扫描件标准档效果可能有限";
const GROWN_STRONG = "矢量内容栅格化后体积可能略增，可改回「标准档」";
const RASTER = " · 已栅格化，不适合纯文字 PDF";

describe("result summaries of finished tasks", () => {
  test.each([
    // pdf.compress: smaller, larger, equal at both levels
    [
      "pdf.compress",
      { compressBefore: 2048, compressAfter: 1024, compressLevel: "standard" },
      "2.0 KB → 1.0 KB（减小 50%）",
    ],
    [
      "pdf.compress",
      { compressBefore: 2048, compressAfter: 512, compressLevel: "strong" },
      `2.0 KB → 512 B（减小 75%）${RASTER}`,
    ],
    [
      "pdf.compress",
      { compressBefore: 1000, compressAfter: 1200, compressLevel: "standard" },
      `1000 B → 1.2 KB（体积略增 · ${GROWN_STANDARD}）`,
    ],
    [
      "pdf.compress",
      { compressBefore: 1000, compressAfter: 1200, compressLevel: "strong" },
      `1000 B → 1.2 KB（体积略增 · ${GROWN_STRONG}）${RASTER}`,
    ],
    [
      "pdf.compress",
      { compressBefore: 1000, compressAfter: 1000, compressLevel: "standard" },
      "1000 B → 1000 B（体积不变 · 体积几乎不变，多为纯矢量/文字 PDF）",
    ],
    [
      "pdf.compress",
      { compressBefore: 1000, compressAfter: 1000, compressLevel: "strong" },
      `1000 B → 1000 B（体积不变 · 体积几乎不变）${RASTER}`,
    ],
    [
      "pdf.compress",
      { compressBefore: 3 * 1048576, compressAfter: 1048576 },
      "3.00 MB → 1.00 MB（减小 67%）",
    ],
    // image.compress: the level's own tail
    [
      "image.compress",
      { compressBefore: 4096, compressAfter: 1024, compressLevel: "custom" },
      "4.0 KB → 1.0 KB（减小 75%） · 自定义质量",
    ],
    [
      "image.compress",
      { compressBefore: 4096, compressAfter: 1024, compressLevel: "strong" },
      "4.0 KB → 1.0 KB（减小 75%） · 较强档（PNG 可能已转 JPG）",
    ],
    [
      "image.compress",
      { compressBefore: 1000, compressAfter: 1000, compressLevel: "standard" },
      "1000 B → 1000 B（体积几乎不变）",
    ],
    // pdf.extract
    [
      "pdf.extract",
      { extractPageCount: 3, extractEmptyPages: 3, extractOcrPages: 0, extractCharCount: 0 },
      "共 3 页，未识别到文字",
    ],
    [
      "pdf.extract",
      { extractPageCount: 3, extractEmptyPages: 0, extractOcrPages: 2, extractCharCount: 812 },
      "共 3 页 · OCR 2 页 · 812 字",
    ],
    [
      "pdf.extract",
      { extractPageCount: 3, extractEmptyPages: 1, extractOcrPages: 0, extractCharCount: 40 },
      "共 3 页 · 40 字",
    ],
    ["pdf.extract", { extractPageCount: 0 }, undefined],
    // office
    ["office.toPdf", { officeBefore: 10240, officeAfter: 20480 }, "10.0 KB → 20.0 KB PDF"],
    ["pdf.toWord", { officeBefore: 20480, officeAfter: 5120 }, "20.0 KB → 5.0 KB Word"],
    // merge: only a merge that skipped files says so
    [
      "pdf.merge",
      { mergeMergedCount: 2, mergeSkipped: [{ name: "坏.pdf" }, { name: "b.pdf" }] },
      "已合并 2 份，跳过 2 个损坏文件：坏.pdf、b.pdf",
    ],
    ["pdf.merge", { mergeMergedCount: 3, mergeSkipped: [] }, undefined],
    // fields missing or of another kind
    ["pdf.compress", { compressBefore: 1000 }, undefined],
    ["image.ocr", { compressBefore: 1, compressAfter: 1 }, undefined],
  ])("%s %j", (kind, params, text) => {
    expect(resultSummary({ kind, params })).toBe(text);
  });
});
