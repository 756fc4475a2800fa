// PDF to images and text extraction on real files through the real core, recognition with the
// shipped models.
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { bindHostShell, listen, releaseHostShell } from "../../test-support/host-shell";
import { makePdfFixtures, type PdfFixtures } from "../../test-support/pdf-fixtures";
import { ocrProgressPercent, recognizeImages } from "../ocr/client";
import { pdfExtractText } from "./extract";
import { assemblePageText, buildExtractText, extractSummary } from "./extract-text";
import { pdfToImages } from "./pdf-to-images";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
// Rendering and recognition through a real core: slow on a loaded machine, never hung.
vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });
vi.mock("../../canvas/port", () => import("../../test-support/node-canvas"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
let out: string;
beforeAll(async () => {
  [f] = await Promise.all([makePdfFixtures(), bindHostShell()]);
  out = mkdtempSync(join(tmpdir(), "qb-extract-"));
}, 180_000);
afterAll(releaseHostShell);

const item = (str: string, y: number) => ({ str, transform: [1, 0, 0, 1, 0, y] });
const ocr = { language: "zh", minConfidence: 0.6 };

describe("line assembly", () => {
  test.each([
    [[item("a", 700), item("b", 697)], "a b"],
    [[item("a", 700), item("b", 690)], "a\nb"],
    [[item("abc", 700), item("def", 700)], "abc def"],
    [[item("中", 700), item("文", 700)], "中文"],
    [[item("a", 700), item("中", 700)], "a中"],
    [[item("", 500), item("x", 700), item("", 100), item("y", 700)], "x y"],
    [[item("a ", 700), item("b", 700)], "a  b"],
  ])("%j reads %j", (items, want) => {
    expect(assemblePageText(items)).toBe(want);
  });
});

test("the file of a scanned three-page document recognised on page 2 only", () => {
  const built = buildExtractText("/in/扫描件.pdf", [
    { page: 1, text: null, fromOcr: false },
    { page: 2, text: "发票号码 12345678", fromOcr: true },
    { page: 3, text: null, fromOcr: false },
  ]);
  expect(built.text).toBe(
    [
      "# Quillbox PDF 提文本",
      "",
      "来源: 扫描件.pdf",
      "页数: 3",
      "扫描页 OCR: 1 页",
      "",
      "--- 第 1 页 ---",
      "",
      "(本页未检测到可提取文字)",
      "",
      "--- 第 2 页（本页经 OCR） ---",
      "",
      "发票号码 12345678",
      "",
      "--- 第 3 页 ---",
      "",
      "(本页未检测到可提取文字)",
      "",
      "说明: 部分或全部页面无文字层，已用本地 OCR 识别。",
    ].join("\n"),
  );
  expect(built.charCount).toBe(
    "---第1页---(本页未检测到可提取文字)".length * 2 +
      "---第2页（本页经OCR）---发票号码12345678".length,
  );
  expect(extractSummary(3, 2, 1, 40)).toBe("共 3 页 · OCR 1 页 · 40 字");
  expect(extractSummary(3, 3, 0, 0)).toBe("共 3 页，未识别到文字");
  expect(extractSummary(3, 0, 0, 90)).toBe("共 3 页 · 90 字");
  expect(ocrProgressPercent(2)).toBe(16);
  expect(ocrProgressPercent(65)).toBe(56);
  expect(ocrProgressPercent(95)).toBe(75);
  expect(ocrProgressPercent(100)).toBe(78);
});

describe("PDF to images", () => {
  test("page 7 as JPEG at scale 2", async () => {
    const dir = join(out, "img");
    const result = await pdfToImages({
      inputPath: f.report,
      outputDir: dir,
      format: "jpeg",
      scale: 2,
      mode: "ranges",
      pageRangeExpr: "7",
    });
    expect(result.files).toEqual([join(dir, "img-report-p007.jpg")]);
    const info = execFileSync("identify", ["-format", "%m %w %h", result.files[0]], {
      encoding: "utf8",
    });
    expect(info).toBe("JPEG 1190 1683");
  });

  test("a cancellation after two pages leaves no image behind", async () => {
    const dir = join(out, "cancel");
    let written = 0;
    await expect(
      pdfToImages(
        { inputPath: f.report, outputDir: dir, format: "png", scale: 1, mode: "each-page" },
        () => written++,
        () => written > 2,
      ),
    ).rejects.toMatchObject({ name: "PdfToImagesCanceledError", message: "已取消" });
    expect(readdirSync(dir).filter((n) => n.startsWith("img-"))).toEqual([]);
  });

  test("a range beyond the document names the page", async () => {
    await expect(
      pdfToImages({
        inputPath: f.alpha,
        outputDir: out,
        format: "png",
        scale: 1,
        mode: "ranges",
        pageRangeExpr: "2-3,9",
      }),
    ).rejects.toThrow("页码 9 超出文档页数（共 3 页）");
  });
});

describe("text extraction", () => {
  const words = (s: string) => s.split(/\s+/).filter(Boolean);

  test.each([
    ["alpha", "Alpha page 2 SECRET2"],
    ["cmap", "发票号码"],
  ] as const)("the %s fixture reads as poppler reads it", async (key, expected) => {
    const dir = join(out, key);
    const result = await pdfExtractText({ inputPath: f[key], outputDir: dir, mode: "each-page" });
    const text = readFileSync(result.path, "utf8");
    expect(text).toContain(expected);
    expect(result.usedOcr).toBe(false);
    const theirs = words(execFileSync("pdftotext", ["-raw", f[key], "-"], { encoding: "utf8" }));
    const ours = new Set(words(text));
    expect(theirs.filter((w) => ours.has(w)).length / theirs.length).toBeGreaterThanOrEqual(0.95);
  });

  test("a scanned page is recognised, marked, and its temporary images and folder removed", async () => {
    const src = join(out, "scan-src");
    mkdirSync(src, { recursive: true });
    writeFileSync(join(src, "text.txt"), "发票号码 12345678");
    execFileSync("pango-view", [
      "--no-display",
      "-q",
      "--font",
      "Noto Sans CJK SC 28",
      "--dpi",
      "96",
      "--margin",
      "40",
      "--background",
      "white",
      "--foreground",
      "black",
      "-o",
      join(src, "page.png"),
      join(src, "text.txt"),
    ]);
    const pdf = join(src, "票据.pdf");
    execFileSync("img2pdf", [join(src, "page.png"), "-o", pdf]);
    const dir = join(out, "scan-out");
    const labels: string[] = [];
    const result = await pdfExtractText(
      {
        inputPath: pdf,
        outputDir: dir,
        mode: "each-page",
        recognize: (paths, onProgress) =>
          recognizeImages(paths, { ...ocr, progressId: "x1", onProgress }),
      },
      (_d, _t, label) => labels.push(label),
    );
    expect(result).toMatchObject({ pageCount: 1, emptyPages: 0, ocrPages: 1, usedOcr: true });
    const text = readFileSync(result.path, "utf8");
    expect(text).toContain("--- 第 1 页（本页经 OCR） ---");
    expect(text.replace(/\s/g, "")).toContain("发票号码12345678");
    expect(labels).toContain("渲染扫描页 1 供 OCR");
    expect(labels.some((l) => /（\d+%）$/.test(l))).toBe(true);
    expect(readdirSync(dir)).toEqual(["票据.txt"]);
  }, 180_000);

  test("images are removed also when recognition fails", async () => {
    const dir = join(out, "scan-fail");
    await pdfExtractText({
      inputPath: f.scan,
      outputDir: dir,
      mode: "each-page",
      recognize: () => Promise.reject("OCR 引擎初始化失败: test"),
    }).catch(() => undefined);
    expect(existsSync(dir) ? readdirSync(dir) : []).toEqual([]);
  });
});

test("two recognition calls each hear only their own progress", async () => {
  const dir = join(out, "progress");
  mkdirSync(dir, { recursive: true });
  execFileSync("convert", ["-size", "200x60", "xc:white", join(dir, "blank.png")]);
  // Every event as the stream brings it. A call stops listening once its answer is in, and its
  // last events may come after that: what it hears is a beginning of its own events.
  const sent: Record<string, string[]> = { a: [], b: [] };
  const unlisten = await listen<{ progressId?: string; message: string }>(
    "ocr-progress",
    ({ payload }) => void sent[payload.progressId ?? ""]?.push(payload.message),
  );
  const heard: Record<string, string[]> = { a: [], b: [] };
  await Promise.all(
    (["a", "b"] as const).map((id) =>
      recognizeImages([join(dir, "blank.png")], {
        ...ocr,
        progressId: id,
        onProgress: (_p, m) => heard[id].push(m),
      }),
    ),
  );
  await expect
    .poll(() => [sent.a.includes("识别完成"), sent.b.includes("识别完成")], { timeout: 60_000 })
    .toEqual([true, true]);
  unlisten();
  // Without the ids each would hear the other call's events among its own.
  for (const id of ["a", "b"] as const) {
    expect(heard[id]).toEqual(sent[id].slice(0, heard[id].length));
  }
}, 180_000);
