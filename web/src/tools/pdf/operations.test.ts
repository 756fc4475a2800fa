// The document operations on real files, read and written through the real core; outputs are
// checked with qpdf and poppler.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { bindHostShell, releaseHostShell } from "../../test-support/host-shell";
import {
  makePdfFixtures,
  pdfInfo,
  pdfText,
  type PdfFixtures,
  qpdfCheck,
  readBytes,
} from "../../test-support/pdf-fixtures";
import { compressPdf } from "./compress";
import {
  ENCRYPTED_PDF_ERROR_MESSAGE,
  getPdfPageCount,
  isEncryptedPdfError,
  loadMutablePdf,
  probePdf,
  probePdfFile,
} from "./document";
import { imagesToPdf } from "./images-to-pdf";
import { mergePdf } from "./merge";
import { mergeSummary } from "./results";
import { addPageNumbers } from "./page-numbers";
import { organizePdfBytes, rotatePdfBytes, rotatePdfFile } from "./pages";
import { splitPdf } from "./split";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
// Rendering and recognition through a real core: slow on a loaded machine, never hung.
vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });
vi.mock("../../canvas/port", () => import("../../test-support/node-canvas"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
let out: string;

beforeAll(async () => {
  [f] = await Promise.all([makePdfFixtures(), bindHostShell()]);
  out = mkdtempSync(join(tmpdir(), "qb-pdf-out-"));
}, 180_000);
afterAll(releaseHostShell);

const pages = (path: string) => Number(/Pages:\s+(\d+)/.exec(pdfInfo(path))![1]);
const hasObjectStreams = (path: string) =>
  execFileSync("qpdf", ["--show-xref", path], { encoding: "utf8" }).includes("compressed");

describe("merge", () => {
  test("whole files in order, written with object streams", async () => {
    const path = join(out, "merged.pdf");
    const result = await mergePdf([f.alpha, f.beta], path);
    expect(result).toEqual({ path, mergedCount: 2, skipped: [] });
    expect(pages(path)).toBe(5);
    expect(pdfText(path, 4)).toContain("Beta page 1");
    expect(qpdfCheck(path)).toBe(0);
    expect(hasObjectStreams(path)).toBe(true);
  });

  test("a damaged or encrypted file is skipped, the others merged", async () => {
    const path = join(out, "skip.pdf");
    const result = await mergePdf([f.alpha, f.garbage, f.encryptedEmpty], path);
    expect(result.mergedCount).toBe(1);
    expect(result.skipped.map((s) => s.name)).toEqual(["garbage", "enc-empty"]);
    expect(result.skipped[1].error).toBe(ENCRYPTED_PDF_ERROR_MESSAGE);
    expect(pages(path)).toBe(3);
    expect(qpdfCheck(path)).toBe(0);
    expect(mergeSummary(result.mergedCount, result.skipped)).toBe(
      "已合并 1 份，跳过 2 个损坏文件：garbage、enc-empty",
    );
  });

  test("no file gives pages: the first file's message", async () => {
    await expect(mergePdf([f.garbage, f.encryptedUser], join(out, "none.pdf"))).rejects.toThrow(
      /^所有文件均无法合并：Failed to parse PDF document/,
    );
    await expect(mergePdf([f.alpha], join(out, "one.pdf"))).rejects.toThrow("请选择至少两份 PDF");
  });

  test("page by page: each source loaded once, a bad page index fails its whole file", async () => {
    const path = join(out, "by-pages.pdf");
    const result = await mergePdf([], path, [
      { path: f.beta, pageIndex: 1 },
      { path: f.alpha, pageIndex: 5 },
      { path: f.alpha, pageIndex: 0 },
    ]);
    expect(result.mergedCount).toBe(1);
    expect(result.skipped).toEqual([{ path: f.alpha, name: "alpha", error: "页码无效：第 6 页" }]);
    expect(pages(path)).toBe(1);
    expect(pdfText(path, 1)).toContain("Beta page 2");
    await expect(
      mergePdf([], join(out, "x.pdf"), [{ path: f.garbage, pageIndex: 0 }]),
    ).rejects.toThrow(/^所有页面均无法合并：/);
  });
});

describe("split", () => {
  test("each page, numbered with three digits", async () => {
    const dir = join(out, "each");
    const labels: string[] = [];
    const result = await splitPdf(
      { inputPath: f.report, outputDir: dir, mode: "each-page" },
      (d, t, l) => labels.push(`${l} ${d}/${t}`),
    );
    expect(result.files.map((p) => p.slice(dir.length + 1))).toEqual(
      Array.from({ length: 12 }, (_, i) => `split-report-p${String(i + 1).padStart(3, "0")}.pdf`),
    );
    expect(labels[2]).toBe("拆分第 3 页 3/12");
    expect(pdfText(result.files[6], 1)).toBe("Report page 7");
    expect(qpdfCheck(result.files[11])).toBe(0);
  });

  test.each([
    ["5-8", "", "", "split-report-p5-8.pdf", 4],
    ["1,3", "", "", "split-report-p1_3.pdf", 2],
    ["", "7", "", "split-report-p7.pdf", 1],
    ["", "", "", "split-report-p1.pdf", 1],
  ])("expression %j (start %j, end %j) writes %s", async (expr, start, end, name, count) => {
    const dir = join(out, "ranges");
    const result = await splitPdf({
      inputPath: f.report,
      outputDir: dir,
      mode: "ranges",
      pageRangeExpr: expr,
      pageRangeStart: start,
      pageRangeEnd: end,
    });
    expect(result.files).toEqual([join(dir, name)]);
    expect(pages(result.files[0])).toBe(count);
  });

  test("an expression beyond the document names the page", async () => {
    await expect(
      splitPdf({ inputPath: f.alpha, outputDir: out, mode: "ranges", pageRangeExpr: "2-9" }),
    ).rejects.toThrow("页码 4 超出文档页数（共 3 页）");
  });
});

describe("rotation and organisation", () => {
  test("rotation adds to each page's own, modulo 360", async () => {
    const bytes = await rotatePdfBytes({ name: "rotated.pdf", bytes: readBytes(f.rotated) }, 180);
    const doc = await loadMutablePdf(bytes);
    expect(doc.getPages().map((p) => p.getRotation().angle)).toEqual([90, 180, 180]);
    const one = await rotatePdfBytes({ name: "a", bytes: readBytes(f.alpha) }, 270, [1]);
    expect((await loadMutablePdf(one)).getPages().map((p) => p.getRotation().angle)).toEqual([
      0, 270, 0,
    ]);
    await expect(rotatePdfBytes({ name: "a", bytes: readBytes(f.alpha) }, 90, [3])).rejects.toThrow(
      "页码无效",
    );
  });

  test("the wrapper names the output after the input when none is given", async () => {
    const path = await rotatePdfFile(f.rotated, 180, undefined, { outputDir: out });
    expect(path).toBe(join(out, "rotated-rotated.pdf"));
    expect(pdfInfo(path, "-f", "1", "-l", "1")).toMatch(/Page\s+1 rot:\s+90/);
  });

  test("organisation copies pages in the given order, repeats allowed", async () => {
    const bytes = await organizePdfBytes({ name: "a", bytes: readBytes(f.alpha) }, [2, 0, 0]);
    const doc = await loadMutablePdf(bytes);
    expect(doc.getPageCount()).toBe(3);
    await expect(organizePdfBytes({ name: "a", bytes: readBytes(f.alpha) }, [])).rejects.toThrow(
      "至少保留一页",
    );
  });
});

describe("compression", () => {
  test("standard: information emptied, producer Quillbox, same pages and text", async () => {
    const path = join(out, "standard.pdf");
    const result = await compressPdf(f.report, path);
    expect(result.level).toBe("standard");
    expect(result.before).toBe(readFileSync(f.report).length);
    expect(result.after).toBe(readFileSync(path).length);
    const info = pdfInfo(path);
    expect(info).toMatch(/Producer:\s+Quillbox/);
    expect(info).toMatch(/Creator:\s+Quillbox/);
    expect(pdfInfo(f.report)).toMatch(/^Title:\s+Quarterly report$/m);
    expect(info).toMatch(/^Title:[ \t]*$/m);
    expect(pages(path)).toBe(12);
    expect(pdfText(path, 9)).toBe("Report page 9");
    expect(qpdfCheck(path)).toBe(0);
  });

  test("strong: one JPEG per page at 1.25×, the paper size kept, no text left", async () => {
    const path = join(out, "strong.pdf");
    const seen: string[] = [];
    const result = await compressPdf(f.alpha, path, "strong", (p, t) => seen.push(`${p}/${t}`));
    expect(result.level).toBe("strong");
    expect(seen).toEqual(["1/3", "2/3", "3/3"]);
    const list = execFileSync("pdfimages", ["-list", path], { encoding: "utf8" });
    const rows = list.trim().split("\n").slice(2);
    expect(rows).toHaveLength(3);
    for (const row of rows) {
      const [, , , width, height, , , , enc] = row.trim().split(/\s+/);
      expect([Number(width), Number(height), enc]).toEqual([744, 1052, "jpeg"]);
    }
    expect(pdfInfo(path)).toMatch(/Page size:\s+595\.28 x 841\.89 pts/);
    expect(execFileSync("pdffonts", [path], { encoding: "utf8" }).trim().split("\n")).toHaveLength(
      2,
    );
    expect(pdfText(path, 1)).toBe("");
    expect(qpdfCheck(path)).toBe(0);
  }, 120_000);
});

describe("images to PDF", () => {
  const sha = (b: Uint8Array) => createHash("sha256").update(b).digest("hex");

  test("fit: a page of the image's pixel size, the JPEG embedded unchanged", async () => {
    const path = join(out, "fit.pdf");
    await imagesToPdf([f.jpeg, f.png100], path, "fit");
    const info = pdfInfo(path, "-f", "1", "-l", "2");
    expect(info).toMatch(/Page\s+1 size:\s+120 x 80 pts/);
    expect(info).toMatch(/Page\s+2 size:\s+100 x 100 pts/);
    const dir = mkdtempSync(join(tmpdir(), "qb-pdfimages-"));
    execFileSync("pdfimages", ["-j", "-f", "1", "-l", "1", path, join(dir, "img")]);
    expect(sha(readBytes(join(dir, "img-000.jpg")))).toBe(sha(readBytes(f.jpeg)));
  });

  test("a4: the image scaled to the page and centred", async () => {
    const path = join(out, "a4.pdf");
    await imagesToPdf([f.png100], path, "a4");
    expect(pdfInfo(path)).toMatch(/Page size:\s+595\.28 x 841\.89 pts/);
    const png = join(out, "a4-page");
    execFileSync("pdftoppm", ["-r", "72", "-png", "-singlefile", path, png]);
    // The image's dark top-left quarter reaches 595.28 / 4 points across, centred vertically.
    const { createCanvas, loadImage } = await import("@napi-rs/canvas");
    const img = await loadImage(readFileSync(`${png}.png`));
    const c = createCanvas(img.width, img.height);
    const ctx = c.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const top = Math.round((841.89 - 595.28) / 2);
    const at = (x: number, y: number) => ctx.getImageData(x, y, 1, 1).data[0];
    expect(at(10, top + 10)).toBeLessThan(60);
    expect(at(140, top + 10)).toBeLessThan(60);
    expect(at(160, top + 10)).toBeGreaterThan(200);
    expect(at(10, top - 10)).toBeGreaterThan(200);
  });

  test("a JPEG with EXIF orientation 6 stands upright on an upright page", async () => {
    const path = join(out, "exif.pdf");
    await imagesToPdf([f.exif6], path, "fit");
    expect(pdfInfo(path)).toMatch(/Page size:\s+32 x 64 pts/);
    const png = join(out, "exif-page");
    execFileSync("pdftoppm", ["-r", "72", "-png", "-singlefile", path, png]);
    const { createCanvas, loadImage } = await import("@napi-rs/canvas");
    const img = await loadImage(readFileSync(`${png}.png`));
    const c = createCanvas(img.width, img.height);
    c.getContext("2d").drawImage(img, 0, 0);
    const at = (x: number, y: number) => c.getContext("2d").getImageData(x, y, 1, 1).data[0];
    // Stored top-left dark block, turned 90° clockwise, shows at the top right.
    expect(at(28, 4)).toBeLessThan(80);
    expect(at(3, 4)).toBeGreaterThan(180);
  });

  test("refusals", async () => {
    await expect(imagesToPdf([], join(out, "none.pdf"))).rejects.toThrow("请选择至少一张图片");
    await expect(imagesToPdf([join(f.dir, "x.gif")], join(out, "gif.pdf"))).rejects.toThrow(
      "不支持的图片格式「.gif」，请使用 PNG / JPG / WEBP / BMP",
    );
  });
});

test("page numbers: grey Helvetica '2 / 3' at the chosen place", async () => {
  const doc = await loadMutablePdf(readBytes(f.alpha));
  await addPageNumbers(doc, "bottom-right");
  const path = join(out, "numbered.pdf");
  const { saveBytes } = await import("../../files");
  await saveBytes(path, await doc.save());
  expect(pdfText(path, 2)).toMatch(/2 ?\/ ?3$/);
  const bbox = execFileSync("pdftotext", ["-f", "2", "-l", "2", "-bbox", path, "-"], {
    encoding: "utf8",
  });
  const word =
    /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">3<\/word>/.exec(bbox)!;
  expect(Number(word[3])).toBeCloseTo(595.28 - 40, 0);
  expect(841.89 - Number(word[4])).toBeGreaterThan(20);
});

describe("encrypted input", () => {
  test.each([
    ["user password", "encryptedUser"],
    ["empty user password", "encryptedEmpty"],
  ] as const)("with a %s: counted, probed, refused everywhere else", async (_, key) => {
    const path = f[key];
    const bytes = readBytes(path);
    expect(await getPdfPageCount(bytes)).toBe(3);
    expect(await probePdf(bytes)).toEqual({ pageCount: 3, encrypted: true });
    await expect(loadMutablePdf(bytes)).rejects.toThrow(ENCRYPTED_PDF_ERROR_MESSAGE);
    await expect(compressPdf(path, join(out, "c.pdf"))).rejects.toThrow(
      ENCRYPTED_PDF_ERROR_MESSAGE,
    );
    await expect(compressPdf(path, join(out, "s.pdf"), "strong")).rejects.toThrow(
      ENCRYPTED_PDF_ERROR_MESSAGE,
    );
    await expect(splitPdf({ inputPath: path, outputDir: out, mode: "each-page" })).rejects.toThrow(
      ENCRYPTED_PDF_ERROR_MESSAGE,
    );
    expect(existsSync(join(out, "c.pdf")) || existsSync(join(out, "s.pdf"))).toBe(false);
    expect(readdirSync(out).some((n) => n.startsWith(`split-enc`))).toBe(false);
  });

  test("the message test", () => {
    expect(isEncryptedPdfError(ENCRYPTED_PDF_ERROR_MESSAGE)).toBe(true);
    expect(isEncryptedPdfError("Input document is ENCRYPTED")).toBe(true);
    expect(isEncryptedPdfError("")).toBe(false);
    expect(isEncryptedPdfError("页码无效")).toBe(false);
  });
});

test("damaged files: the probe and the loads answer with an error, never a hang", async () => {
  for (const path of [f.garbage, f.truncated]) {
    const bytes = readBytes(path);
    await probePdf(bytes).then(
      (p) => expect(p.encrypted).toBe(false),
      (e) => expect(e).toBeInstanceOf(Error),
    );
  }
  await expect(probePdf(new Uint8Array())).rejects.toThrow();
  await expect(probePdfFile(f.alpha)).resolves.toEqual({ pageCount: 3, encrypted: false });
});
