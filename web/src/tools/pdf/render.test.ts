// Rendering through pdf.js (legacy build, native canvas) on fixture files read by the real core.
import { copyFileSync, mkdtempSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { bindHostShell, releaseHostShell } from "../../test-support/host-shell";
import { makePdfFixtures, type PdfFixtures } from "../../test-support/pdf-fixtures";
import { ENCRYPTED_PDF_ERROR_MESSAGE } from "./document";
import { openPdfFile } from "./pdfjs";
import {
  getThumbnails,
  isLikelyBlankPixels,
  LruCache,
  renderSinglePage,
  type ThumbnailEntry,
} from "./render";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
// Rendering and recognition through a real core: slow on a loaded machine, never hung.
vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });
vi.mock("../../canvas/port", () => import("../../test-support/node-canvas"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
beforeAll(async () => {
  [f] = await Promise.all([makePdfFixtures(), bindHostShell()]);
}, 180_000);
afterAll(releaseHostShell);

function whitePage(width: number, height: number) {
  return { width, height, data: new Uint8ClampedArray(width * height * 4).fill(255) };
}

function ink(p: ReturnType<typeof whitePage>, x0: number, y0: number, w: number, h: number) {
  for (let y = y0; y < y0 + h; y++)
    for (let x = x0; x < x0 + w; x++)
      p.data.fill(0, (y * p.width + x) * 4, (y * p.width + x) * 4 + 3);
}

describe("blank test", () => {
  test("a short line of a few pixels on a white page counts as blank; real text does not", () => {
    const line = whitePage(640, 640);
    ink(line, 100, 300, 30, 3); // under 0.3 % of the samples
    expect(isLikelyBlankPixels(line)).toBe(true);
    const text = whitePage(640, 640);
    ink(text, 60, 60, 400, 40);
    expect(isLikelyBlankPixels(text)).toBe(false);
  });

  test("light grey under 248 is ink; zero size is blank", () => {
    const grey = whitePage(64, 64);
    grey.data.fill(247);
    expect(isLikelyBlankPixels(grey)).toBe(false);
    const almost = whitePage(64, 64);
    almost.data.fill(248);
    expect(isLikelyBlankPixels(almost)).toBe(true);
    expect(isLikelyBlankPixels({ width: 0, height: 10, data: new Uint8ClampedArray() })).toBe(true);
  });
});

test("the cache drops the least recently used entry beyond its limit", () => {
  const cache = new LruCache<string, number>(3);
  cache.set("a", 1);
  cache.set("b", 2);
  cache.set("c", 3);
  expect(cache.get("a")).toBe(1); // a is now the newest
  cache.set("d", 4);
  expect(cache.has("b")).toBe(false);
  expect([cache.has("a"), cache.has("c"), cache.has("d")]).toEqual([true, true, true]);
});

describe("thumbnails", () => {
  test("page 0 is dropped, a page beyond the document gets 页码无效", async () => {
    const progress: Map<number, ThumbnailEntry>[] = [];
    const entries = await getThumbnails(f.alpha, [0, 5, 2], {
      onProgress: (e) => progress.push(e),
    });
    expect([...entries.keys()].sort()).toEqual([2, 5]);
    expect(entries.get(5)).toEqual({
      pageNumber: 5,
      dataUrl: null,
      isLikelyBlank: false,
      error: "页码无效",
    });
    const two = entries.get(2)!;
    expect(two.dataUrl).toMatch(/^data:image\/jpeg;base64,\/9j\//);
    expect(two.isLikelyBlank).toBe(false);
    expect(progress.at(-1)!.size).toBe(2);
  });

  test("the cache serves a second call; a file rewritten under its path is rendered again", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-thumbs-"));
    const path = join(dir, "doc.pdf");
    copyFileSync(f.scan, path);
    const first = (await getThumbnails(path, [1], { maxWidth: 80 })).get(1)!;
    expect(first.error).toBeUndefined();
    const again = await getThumbnails(path, [1], { maxWidth: 80 });
    expect(again.get(1)).toBe(first);

    copyFileSync(f.alpha, path);
    utimesSync(path, new Date(), new Date(Date.now() + 5000));
    const fresh = (await getThumbnails(path, [1], { maxWidth: 80 })).get(1)!;
    expect(fresh).not.toBe(first);
    expect(fresh.dataUrl).not.toBe(first.dataUrl);
  });

  test("an encrypted file's pages carry the encryption message, the call itself succeeds", async () => {
    const entries = await getThumbnails(f.encryptedUser, [1]);
    expect(entries.get(1)?.error).toBe(ENCRYPTED_PDF_ERROR_MESSAGE);
  });
});

test("a single page renders to the width on white; a page outside is refused", async () => {
  const page = await renderSinglePage(f.cropped, 1, 200);
  // The CropBox is what shows: 300 × 200 points.
  expect([page.canvas.width, page.canvas.height, page.width, page.height]).toEqual([
    200, 133, 300, 200,
  ]);
  const corner = page.canvas.getContext("2d")!.getImageData(0, 0, 1, 1).data;
  expect([...corner]).toEqual([255, 255, 255, 255]);
  const scan = await renderSinglePage(f.scan, 1, 120);
  expect(scan.isLikelyBlank).toBe(false);
  await expect(renderSinglePage(f.alpha, 4, 100)).rejects.toThrow("页码无效");
});

test("Chinese in an unembedded font with a predefined CMap reads as text", async () => {
  const doc = await openPdfFile(f.cmap);
  try {
    const page = await doc.getPage(1);
    const content = await page.getTextContent();
    const text = content.items.map((i) => ("str" in i ? i.str : "")).join("");
    expect(text).toBe("发票号码");
  } finally {
    await doc.destroy();
  }
});
