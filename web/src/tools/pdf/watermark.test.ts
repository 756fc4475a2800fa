// Watermarks and page numbers on real files, checked with poppler and qpdf.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFDocument, rgb, StandardFonts } from "@cantoo/pdf-lib";
import { createCanvas } from "@napi-rs/canvas";
import { beforeAll, describe, expect, test, vi } from "vitest";
import { cjkFontBytes } from "../../test-support/cjk-font";
import {
  makePdfFixtures,
  pdfText,
  popplerPixels,
  qdfText,
  qpdfCheck,
  readBytes,
  type PdfFixtures,
} from "../../test-support/pdf-fixtures";
import { addPageNumbers } from "./page-numbers";
import {
  CJK_FONT_MISSING_MESSAGE,
  EMPTY_WATERMARK_MESSAGE,
  TILED_IMAGE_MESSAGE,
  watermarkPdfBytes,
  type WatermarkOptions,
} from "./watermark";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
let n = 0;
beforeAll(async () => {
  f = await makePdfFixtures();
}, 120_000);

async function mark(path: string, o: Omit<WatermarkOptions, "source">): Promise<string> {
  const out = join(f.dir, `wm-${++n}.pdf`);
  writeFileSync(
    out,
    await watermarkPdfBytes({ source: { name: path, bytes: readBytes(path) }, ...o }),
  );
  return out;
}

const qdf = qdfText;

/** Page 1 rendered at 72 dpi, with pixel probes. */
async function pixels(path: string) {
  const img = await popplerPixels(path);
  const data = img.data;
  return {
    width: img.width,
    height: img.height,
    at: (x: number, y: number) => [
      ...data.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 3),
    ],
    isRed: (x: number, y: number) => {
      const i = (y * img.width + x) * 4;
      return data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60;
    },
  };
}

const redPng = () => {
  const c = createCanvas(40, 20);
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#ff0000";
  ctx.fillRect(0, 0, 40, 20);
  return new Uint8Array(c.toBuffer("image/png"));
};

interface Word {
  text: string;
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}

function words(path: string, ...args: string[]): Word[] {
  const xml = execFileSync("pdftotext", ["-bbox", ...args, path, "-"], { encoding: "utf8" });
  return [
    ...xml.matchAll(
      /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</g,
    ),
  ].map((m) => ({ text: m[5], xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4] }));
}

describe("text watermarks", () => {
  test("only the chosen pages, at the clamped opacity, clean by qpdf", async () => {
    const out = await mark(f.alpha, { text: " WMTEXT ", pageIndices: [0, 2], opacity: 0.25 });
    expect([1, 2, 3].map((p) => pdfText(out, p).includes("WMTEXT"))).toEqual([true, false, true]);
    expect(qdf(out)).toMatch(/\/ca 0\.25\b/);
    expect(qpdfCheck(out)).toBe(0);
    const faint = await mark(f.alpha, { text: "X", opacity: 0.001 });
    expect(qdf(faint)).toMatch(/\/ca 0\.05\b/);
  });

  test("Chinese text embeds the whole Chinese font; Latin text without it falls back to Helvetica", async () => {
    const cjk = await mark(f.alpha, {
      text: "机密文件",
      fontBytes: cjkFontBytes(),
      pageIndices: [0],
    });
    const fonts = execFileSync("pdffonts", [cjk], { encoding: "utf8" });
    // Embedded, not a subset.
    expect(fonts).toMatch(/NotoSansCJKsc-Regular.*\byes\b\s+no\b/);
    expect(pdfText(cjk, 1)).toContain("机密文件");
    const latin = await mark(f.alpha, { text: "DRAFT" });
    expect(execFileSync("pdffonts", [latin], { encoding: "utf8" })).toContain("Helvetica");
  }, 120_000);

  test.each([
    [{ text: "   " }, EMPTY_WATERMARK_MESSAGE],
    [{ text: "合同" }, CJK_FONT_MISSING_MESSAGE],
    [{ text: "{页码}", pageText: (i: number) => `第${i + 1}页` }, CJK_FONT_MISSING_MESSAGE],
    [{ text: "A", pageIndices: [5] }, "页码超出范围（共 3 页）"],
    [{ image: { bytes: redPng(), format: "png" as const }, tiled: true }, TILED_IMAGE_MESSAGE],
    [
      { image: { bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]), format: "png" as const } },
      "图片解码失败",
    ],
  ])("%j fails with %s", async (o, message) => {
    await expect(mark(f.alpha, o)).rejects.toThrow(message);
  });

  test("tokens are resolved per page", async () => {
    const out = await mark(f.alpha, { text: "{页码}", pageText: (i) => `Mark ${i + 1}` });
    expect(pdfText(out, 3)).toContain("Mark 3");
  });
});

describe("layers and images", () => {
  // A page whose centre is covered by an opaque white box.
  async function boxed(): Promise<string> {
    const doc = await PDFDocument.create();
    const page = doc.addPage([400, 400]);
    page.drawRectangle({ x: 100, y: 100, width: 200, height: 200, color: rgb(1, 1, 1) });
    const path = join(f.dir, "boxed.pdf");
    writeFileSync(path, await doc.save());
    return path;
  }

  test("under the content the white box hides the mark; over it the mark shows", async () => {
    const source = await boxed();
    const image = { bytes: redPng(), format: "png" as const, scale: 0.2 };
    const over = await pixels(await mark(source, { image, opacity: 1 }));
    const under = await pixels(await mark(source, { image, opacity: 1, layer: "under" }));
    expect(over.isRed(200, 200)).toBe(true);
    expect(under.at(200, 200)).toEqual([255, 255, 255]);
    // Outside the box nothing covers it: a mark larger than the box shows at its edge.
    const big = await pixels(
      await mark(source, { image: { ...image, scale: 0.9 }, opacity: 1, layer: "under" }),
    );
    expect(big.isRed(30, 200)).toBe(true);
    expect(big.at(200, 200)).toEqual([255, 255, 255]);
  });

  test("an image on a landscape page is sized from the page's height", async () => {
    const out = await pixels(
      await mark(f.landscape, {
        image: { bytes: redPng(), format: "png", scale: 0.28 },
        opacity: 1,
      }),
    );
    const row = Math.round(out.height / 2);
    let width = 0;
    for (let x = 0; x < out.width; x++) if (out.isRed(x, row)) width++;
    expect(width).toBeGreaterThanOrEqual(Math.floor(595 * 0.28) - 1);
    expect(width).toBeLessThanOrEqual(Math.ceil(595 * 0.28) + 1);
  });
});

describe("placement on the page as viewed", () => {
  // Viewed sizes: turned pages are 841.89 × 595.28; the offset CropBox is 400 × 500.
  const cases = [
    ["upright", () => f.alpha, 595.28, 841.89],
    ["/Rotate 90", () => f.turned90, 841.89, 595.28],
    ["/Rotate 270", () => f.turned270, 841.89, 595.28],
    ["offset CropBox", () => f.offsetCrop, 400, 500],
  ] as const;

  test.each(cases)("%s: a top-right watermark sits top right, upright", async (_, path, w, h) => {
    const out = await mark(path(), {
      text: "WMARK",
      placement: { x: 0.88, y: 0.12 },
      fontSize: 32,
    });
    const word = words(out, "-cropbox").find((x) => x.text === "WMARK")!;
    expect(word).toBeDefined();
    expect(word.xMax - word.xMin).toBeGreaterThan(word.yMax - word.yMin);
    expect((word.xMin + word.xMax) / 2).toBeCloseTo(0.88 * w, -1);
    expect((word.yMin + word.yMax) / 2).toBeGreaterThan(0.12 * h - 5);
    expect((word.yMin + word.yMax) / 2).toBeLessThan(0.12 * h + 20);
  });

  test.each(cases)(
    "%s: top-right page numbers end 40 pt from the right, 28 pt from the top",
    async (_, path, w) => {
      const doc = await PDFDocument.load(readBytes(path()));
      await addPageNumbers(doc, "top-right");
      const out = join(f.dir, `numbers-${++n}.pdf`);
      writeFileSync(out, await doc.save());
      const found = words(out, "-cropbox", "-f", "1", "-l", "1").filter((x) => x.yMax < 40);
      expect(found.map((x) => x.text).join(" ")).toBe(`1 / ${doc.getPageCount()}`);
      const last = found[2];
      expect(last.xMax).toBeCloseTo(w - 40, 0);
      expect(last.xMin).toBeGreaterThan(found[0].xMax);
      // The baseline is 28 pt down; the box ends a little below it (the descent).
      expect(last.yMax).toBeGreaterThan(26);
      expect(last.yMax).toBeLessThan(32);
    },
  );
});
