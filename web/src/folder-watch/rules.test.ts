import { describe, expect, test } from "vitest";

import {
  buildFolderWatchTask,
  buildMergeTask,
  folderWatchNextStep,
  FALLBACK_NEXT_STEP,
  isIgnoredFile,
  owningWatcher,
} from "./rules";
import { defaultWatcher, type FolderWatcher } from "./watchers";

const watcher = (id: string, path: string, extra: Partial<FolderWatcher> = {}): FolderWatcher => ({
  ...defaultWatcher(id),
  path,
  ...extra,
});

describe("which watcher owns a file", () => {
  const list = [watcher("a", "/a"), watcher("ab", "/a/b/"), watcher("a2", "/A"), watcher("c", "")];
  test.each([
    ["/a/x.png", "a"],
    ["/a/b/x.png", "ab"],
    ["/A/B/x.png", "ab"],
    ["\\a\\b\\x.png", "ab"],
    ["/ab/x.png", undefined],
    ["/c/x.png", undefined],
    // Letters are compared lower-cased, as the native watcher does: /A is /a, and the first wins.
    ["/A/x.png", "a"],
  ])("%s → %s", (path, id) => {
    expect(owningWatcher(path, list)?.id).toBe(id);
  });
});

describe("files left alone", () => {
  test.each([
    ["/in/自动输出/a.png", true],
    ["/in/自动输出/sub/a.png", true],
    ["/in/自动输出x/a.png", false],
    ["/in/.hidden.png", true],
    ["/in/~$报告.docx", true],
    ["/in/Thumbs.DB", true],
    ["/in/desktop.ini", true],
    ["/in/a.crdownload", true],
    ["/in/a.PART", true],
    ["/in/x.tmp.pdf", true],
    ["/in/a.swo", true],
    ["/in/tmp.pdf", false],
    ["/in/report.temporary", false],
    ["/in/a.png", false],
  ])("%s ignored: %s", (path, ignored) => {
    expect(isIgnoredFile(path, "/IN/自动输出/")).toBe(ignored);
  });
});

describe("the task a file becomes", () => {
  const naming = {
    ocrName: "识别-{base}-{date}.txt",
    mergeName: "合并-{date}.pdf",
    dateFormat: "ymd",
    now: new Date(2026, 0, 2, 3, 4),
  };
  const auto = { fromFolderWatch: true, folderWatchRetry: 0 };
  const regions = [{ id: "r", x: 0.1, y: 0.1, w: 0.2, h: 0.2 }];
  test.each([
    [
      "image.ocr",
      {},
      "/in/a.PNG",
      {
        kind: "image.ocr",
        title: "自动 · 识别 · a.PNG",
        params: { outputPath: "/out/识别-a-20260102.txt", ...auto },
      },
    ],
    [
      "image.compress",
      { imageCompressLevel: "strong" },
      "/in/a.jpg",
      {
        kind: "image.compress",
        title: "自动 · 压图 · a.jpg",
        params: {
          outputDir: "/out",
          compressLevel: "strong",
          jpegQuality: 72,
          targetBytes: null,
          forceWebp: false,
          ...auto,
        },
      },
    ],
    [
      "pdf.compress",
      { pdfCompressLevel: "strong" },
      "/in/a.PDF",
      {
        kind: "pdf.compress",
        title: "自动 · 压 PDF · a.PDF",
        params: { outputDir: "/out", compressLevel: "strong", ...auto },
      },
    ],
    [
      "image.cleanup.stripMeta",
      {},
      "/in/a.webp",
      {
        kind: "image.cleanup",
        title: "自动 · 洗掉隐藏信息 · a.webp",
        params: {
          outputDir: "/out",
          mode: "stripMeta",
          mosaicBlock: 12,
          regionsByPath: {},
          ...auto,
        },
      },
    ],
    [
      "image.cleanup.preset",
      {},
      "/in/a.bmp",
      {
        kind: "image.cleanup",
        title: "自动 · 清角标 · a.bmp",
        params: {
          outputDir: "/out",
          mode: "aiErase",
          mosaicBlock: 12,
          regionsByPath: { "/in/a.bmp": regions },
          ...auto,
        },
      },
    ],
  ] as const)("%s", (action, extra, path, expected) => {
    const w = watcher("w", "/in", { action, ...extra });
    expect(buildFolderWatchTask(path, w, "/out", naming, regions)).toEqual({
      ...expected,
      inputs: [path],
    });
  });

  test.each([
    ["image.ocr", "/in/a.pdf", "/out"],
    ["image.compress", "/in/a.gif", "/out"],
    ["pdf.compress", "/in/a.png", "/out"],
    ["image.cleanup.stripMeta", "/in/a", "/out"],
    ["image.cleanup.preset", "/in/a.png", "/out"], // no marks given
    ["pdf.merge", "/in/a.pdf", "/out"], // merges are built per batch
    ["image.compress", "/in/a.png", ""], // no output folder resolved
  ] as const)("%s builds nothing for %s (folder %j)", (action, path, out) => {
    const w = watcher("w", "/in", { action });
    expect(buildFolderWatchTask(path, w, out, naming)).toBeNull();
  });

  test("a merge takes only the PDFs and needs two of them", () => {
    expect(buildMergeTask(["/in/a.pdf", "/in/b.jpg", "/in/c.PDF"], "/out", naming)).toEqual({
      kind: "pdf.merge",
      title: "自动 · 合并 · 2 本",
      inputs: ["/in/a.pdf", "/in/c.PDF"],
      params: { outputPath: "/out/合并-20260102.pdf", ...auto },
    });
    expect(buildMergeTask(["/in/a.pdf", "/in/b.jpg"], "/out", naming)).toBeNull();
    expect(buildMergeTask(["/in/a.pdf", "/in/b.pdf"], "", naming)).toBeNull();
  });
});

describe("the next step after a failed automatic task", () => {
  test.each([
    ["消除模型还没装", "先装消除模型（设置 → 扩展）"],
    ["模型 onnx 推理失败", "先装消除模型（设置 → 扩展）"], // the model rule comes first
    ["先框住水印或角标", "先去「去水印」存一套标记"],
    ["打不开图片: bad header", "另存一份再丢进来"],
    ["SecurityError: tainted canvas", "另存一份再丢进来"],
    ["保存失败: 权限不够", "看看结果夹能不能写"],
    ["已取消消除", "你取消了，想办再丢进来"],
    ["run terminated", "你取消了，想办再丢进来"],
    ["ort run failed", "抹的时候卡住了，再丢一张试试"],
    ["Session creation failed", "抹的时候卡住了，再丢一张试试"],
    ["Unsupported format", FALLBACK_NEXT_STEP],
    ["Aborted", FALLBACK_NEXT_STEP],
    ["see report", FALLBACK_NEXT_STEP],
    ["", FALLBACK_NEXT_STEP],
  ])("%j → %s", (error, step) => {
    expect(folderWatchNextStep(error)).toBe(step);
  });
});
