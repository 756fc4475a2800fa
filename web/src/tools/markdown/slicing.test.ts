// Cutting long images into pages, and the PDF jsPDF makes of the slices, checked by poppler and qpdf.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createCanvas } from "@napi-rs/canvas";
import { expect, test, vi } from "vitest";

import { slicesToPdf } from "./pdf";
import { planSlices, quietRow, type Raster } from "./slicing";

vi.setConfig({ testTimeout: 120_000 });

const W = 1440;
const H = 785.89 / (539.28 / W); // one page's slice height in pixels

/** A white raster with dark "text" on every row except the quiet bands given. */
function raster(height: number, quiet: [number, number][] = [], allQuiet = false): Raster {
  const data = new Uint8Array(W * height * 4).fill(255);
  for (let y = 0; y < height; y++) {
    if (allQuiet || quiet.some(([a, b]) => y >= a && y < b)) continue;
    // Dark on a quarter of the samples: the row is busy (share 0.75 < 0.82).
    for (let x = 0; x < W; x += 4) data.fill(0, (y * W + x) * 4, (y * W + x) * 4 + 3);
  }
  return { width: W, height, data };
}

test("the cut lands on the quiet band within 48 px of the target", () => {
  const r = raster(6000, [[2090, 2094]]);
  const target = 2060;
  expect(quietRow(r, target, 255)).toBe(2090);
  // No quiet row near: the target itself.
  expect(quietRow(raster(6000), target, 255)).toBe(target);
  // A band just beyond 48 px is not seen.
  expect(quietRow(raster(6000, [[2109, 2112]]), target, 255)).toBe(target);
  // Close to the end the window shrinks below 8: the target.
  expect(quietRow(raster(2080, [[2070, 2075]]), 2060, 255)).toBe(2060);
});

test.each([
  ["one page height exactly", Math.floor(H), 1],
  ["shorter than a page", 500, 1],
  ["two and a bit pages", Math.floor(H * 2.3), 3],
])("%s", (_what, height, pages) => {
  const { slices, truncated } = planSlices(raster(height, [], true), 255, 80);
  expect(slices).toHaveLength(pages);
  expect(truncated).toBe(false);
  expect(slices.reduce((sum, s) => sum + s.height, 0)).toBe(height);
  for (const s of slices) expect(s.height).toBeLessThanOrEqual(Math.ceil(H));
});

test("the page cap stops the PDF and marks it truncated", () => {
  const { slices, truncated } = planSlices(raster(Math.ceil(H * 5), [], true), 255, 3);
  expect(slices).toHaveLength(3);
  expect(truncated).toBe(true);
});

test("jsPDF writes A4 pages of 1440-pixel JPEGs that poppler and qpdf accept", async () => {
  const heights = [Math.floor(H), Math.floor(H), 400];
  const slices = heights.map((height, i) => {
    const c = createCanvas(W, height);
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, W, height);
    ctx.fillStyle = "#333333";
    ctx.fillRect(100, 100, 600 + i * 100, 40);
    return { jpeg: new Uint8Array(c.toBuffer("image/jpeg", 92)), width: W, height };
  });
  const pdf = await slicesToPdf(slices, 539.28 / W);
  const path = join(mkdtempSync(join(tmpdir(), "qb-mdpdf-")), "doc.pdf");
  writeFileSync(path, pdf);
  const info = execFileSync("pdfinfo", [path]).toString();
  expect(info).toMatch(/Pages:\s+3/);
  expect(info).toMatch(/Page size:\s+595\.2\d? x 841\.8\d? pts \(A4\)/);
  const images = execFileSync("pdfimages", ["-list", path]).toString().trim().split("\n").slice(2);
  expect(images).toHaveLength(3);
  for (const line of images) {
    const [, , , width, , , , , enc] = line.trim().split(/\s+/);
    expect([width, enc]).toEqual(["1440", "jpeg"]);
  }
  execFileSync("qpdf", ["--check", path]);
});
