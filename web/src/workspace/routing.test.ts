import { describe, expect, it } from "vitest";

import { routeOutsidePaths } from "./routing";

const LINUX = "Linux x86_64";

const route = (paths: string[], platform = LINUX) => {
  const r = routeOutsidePaths(paths, platform);
  return r.mode === "direct"
    ? `direct ${r.toolId}`
    : r.candidates.map((c) => `${c.label}:${c.toolId}`).join(", ");
};

describe("routing of outside paths", () => {
  it.each([
    [["/d/Report.DOCX"], "direct doc-to-md"],
    [["/d/old.doc"], "direct doc-to-md"],
    [["/d/deck.pptx", "/d/b.ppt"], "direct doc-to-md"],
    [["/d/a.xlsx", "/d/b.xlsx"], "转 CSV:excel-to-csv, 转 Markdown:doc-to-md, 合并:excel-merge"],
    [["/d/a.xls"], "转 CSV:excel-to-csv, 转 Markdown:doc-to-md, 拆分:excel-split"],
    [["/d/a.XLSM", "/d/b.pdf"], "转 CSV:excel-to-csv, 转 Markdown:doc-to-md, 合并:excel-merge"],
    [
      ["/d/a.pdf"],
      "压缩体积:pdf-compress, 合并文档:pdf-merge, 涂黑盖章:pdf-edit, 拆分:pdf-split, " +
        "提取文本:pdf-extract, 转为图片:pdf-to-images, 整理页面:pdf-organize, 旋转:pdf-rotate, " +
        "加水印:pdf-watermark, 转 Markdown:doc-to-md",
    ],
    [
      ["/d/a.png"],
      "去水印:image-cleanup, 识别文字:image-ocr, 压缩:image-compress, 换格式:image-format, " +
        "转为 PDF:image-to-pdf",
    ],
    [["/d/b.JPEG", "/d/c.txt"], route(["/d/a.png"])],
    [["/d/notes.md"], "direct markdown-doc"],
    [["/d/notes.Markdown"], "direct markdown-doc"],
    [["/d/Makefile"], "direct file-rename"],
    [["/home/u/photos"], "direct file-rename"],
    [["/home/u/v1.2/README"], "direct file-rename"],
    [["/home/u/v1.2/"], "direct file-rename"],
    [["/d/a.tar.gz"], "direct file-rename"],
    [["/d/.pdf"], "direct file-rename"],
    [["C:\\d\\a.pdf"], route(["/d/a.pdf"])],
    [[], "direct file-rename"],
  ])("%j → %s", (paths, expected) => {
    expect(route(paths)).toBe(expected);
  });

  it.each([
    [
      ["/d/a.xlsx"],
      "转 PDF:excel-to-pdf, 转 CSV:excel-to-csv, 转 Markdown:doc-to-md, 拆分:excel-split",
    ],
    [["/d/a.xls"], "转 CSV:excel-to-csv, 转 Markdown:doc-to-md, 拆分:excel-split"],
    [["/d/a.docx"], "转 PDF:word-to-pdf, 转 Markdown:doc-to-md"],
    [["/d/a.pptx"], "转 PDF:ppt-to-pdf, 转 Markdown:doc-to-md"],
    [["/d/a.doc"], "direct doc-to-md"],
  ])("on Windows %j → %s", (paths, expected) => {
    expect(route(paths, "Win32")).toBe(expected);
  });

  it("marks only the converter candidate and keeps every path", () => {
    const r = routeOutsidePaths(["/d/a.pdf", "/d/b.pdf"], LINUX);
    expect(r.mode).toBe("choose");
    if (r.mode !== "choose") return;
    expect(r.paths).toEqual(["/d/a.pdf", "/d/b.pdf"]);
    expect(r.candidates.filter((c) => c.needsExtension).map((c) => c.toolId)).toEqual([
      "doc-to-md",
    ]);
    expect(r.candidates.at(-1)?.needsExtension).toBe("markitdown");
    expect(new Set(r.candidates.map((c) => c.actionId)).size).toBe(r.candidates.length);
  });
});
