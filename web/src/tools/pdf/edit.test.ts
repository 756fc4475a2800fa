// Black-out and stamps on real files: what is covered is gone from the file, not only painted.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFRef } from "@cantoo/pdf-lib";
import { createCanvas } from "@napi-rs/canvas";
import { beforeAll, describe, expect, test, vi } from "vitest";
import {
  makePdfFixtures,
  pdfText,
  popplerPixels,
  qdfText,
  qpdfCheck,
  readBytes,
  type PdfFixtures,
} from "../../test-support/pdf-fixtures";
import { editPdfBytes, NOTHING_TO_EDIT_MESSAGE, type EditOptions, type PdfRegion } from "./edit";

vi.mock("../../canvas/port", () => import("../../test-support/node-canvas"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
let n = 0;
beforeAll(async () => {
  f = await makePdfFixtures();
}, 120_000);

async function edit(path: string, o: Omit<EditOptions, "source">): Promise<string> {
  const out = join(f.dir, `edit-${++n}.pdf`);
  writeFileSync(out, await editPdfBytes({ source: { name: path, bytes: readBytes(path) }, ...o }));
  return out;
}

/** A word as it may stand in a file: plain, or hex-encoded as pdf-lib writes strings. */
const forms = (word: string) => {
  const hex = Buffer.from(word, "latin1").toString("hex");
  return [word, hex.toUpperCase(), hex];
};

const render = popplerPixels;
const qdf = qdfText;

const blackout = [
  // name, file, page, region (of the page as viewed), words under it, words elsewhere that stay
  [
    "a plain page",
    () => f.alpha,
    1,
    { x: 0.05, y: 0.08, w: 0.9, h: 0.08 },
    ["SECRET1"],
    [[2, "SECRET2"]],
  ],
  [
    "a /Rotate 90 page",
    () => f.turned90,
    1,
    { x: 0.85, y: 0.08, w: 0.12, h: 0.45 },
    ["Turned"],
    [],
  ],
  ["an offset CropBox", () => f.offsetCrop, 1, { x: 0, y: 0.04, w: 0.8, h: 0.14 }, ["Offset"], []],
  [
    "a filled form field and links",
    () => f.form,
    1,
    { x: 0, y: 0.05, w: 1, h: 0.5 },
    ["FORMTEXT", "FIELDSECRET", "LINKWORD", "LINKSECRET"],
    [[2, "KEPTTEXT"]],
  ],
] as const;

describe("black-out", () => {
  test.each(blackout)(
    "%s: covered words leave the file, the rest stays",
    async (_, path, page, box, covered, kept) => {
      const region: PdfRegion = { pageIndex: page - 1, ...box };
      const out = await edit(path(), { regions: [region], coverColor: "#1E50A0" });
      expect(qpdfCheck(out)).toBe(0);
      const text = pdfText(out, page);
      const raw = qdf(out);
      for (const word of covered) {
        expect(text).not.toContain(word);
        for (const form of forms(word)) expect(raw).not.toContain(form);
      }
      for (const [p, word] of kept) expect(pdfText(out, p)).toContain(word);

      // Inside the region the cover colour (give or take JPEG); outside it the page as it was.
      const before = await render(path(), page);
      const after = await render(out, page);
      expect([after.width, after.height]).toEqual([before.width, before.height]);
      const inside = (x: number, y: number) =>
        x >= box.x * after.width + 2 &&
        x <= (box.x + box.w) * after.width - 2 &&
        y >= box.y * after.height + 2 &&
        y <= (box.y + box.h) * after.height - 2;
      const near = (x: number, y: number) =>
        x >= box.x * after.width - 3 &&
        x <= (box.x + box.w) * after.width + 3 &&
        y >= box.y * after.height - 3 &&
        y <= (box.y + box.h) * after.height + 3;
      let offCover = 0;
      let outsideDiff = 0;
      let outsideCount = 0;
      for (let y = 0; y < after.height; y++) {
        for (let x = 0; x < after.width; x++) {
          const i = (y * after.width + x) * 4;
          if (inside(x, y)) {
            const off = [0x1e, 0x50, 0xa0].some((v, c) => Math.abs(after.data[i + c] - v) > 10);
            if (off) offCover++;
          } else if (!near(x, y)) {
            for (let c = 0; c < 3; c++)
              outsideDiff += Math.abs(after.data[i + c] - before.data[i + c]);
            outsideCount += 3;
          }
        }
      }
      expect(offCover).toBe(0);
      expect(outsideDiff / outsideCount).toBeLessThan(2);
    },
    120_000,
  );

  test("links of kept pages point at the replaced page, never the old one", async () => {
    const out = await edit(f.form, { regions: [{ pageIndex: 0, x: 0, y: 0, w: 1, h: 1 }] });
    const doc = await PDFDocument.load(readBytes(out));
    const [first, second] = doc.getPages();
    const annots = second.node.lookup(PDFName.of("Annots"), PDFArray);
    const link = doc.context.lookup(annots.get(0), PDFDict);
    const dest = link.lookup(PDFName.of("Dest"), PDFArray);
    expect((dest.get(0) as PDFRef).tag).toBe(first.ref.tag);
    expect(first.node.Annots()?.size() ?? 0).toBe(0);
    // The replaced page is one image; no form survives.
    expect(doc.catalog.get(PDFName.of("AcroForm"))).toBeUndefined();
  }, 120_000);

  test("regions naming missing pages are ignored; with nothing left to do the call fails", async () => {
    await expect(
      edit(f.alpha, { regions: [{ pageIndex: 0, x: 0, y: 0, w: 0.002, h: 1 }] }),
    ).rejects.toThrow(NOTHING_TO_EDIT_MESSAGE);
    const out = await edit(f.alpha, { regions: [{ pageIndex: 9, x: 0, y: 0, w: 1, h: 1 }] });
    expect(pdfText(out, 1)).toContain("SECRET1");
  });
});

describe("stamps", () => {
  const stamp = () => {
    const c = createCanvas(60, 60);
    const ctx = c.getContext("2d");
    ctx.fillStyle = "#ff0000";
    ctx.fillRect(0, 0, 60, 60);
    return { bytes: new Uint8Array(c.toBuffer("image/png")), format: "png" as const, scale: 0.2 };
  };

  test("stamp-only pages stay vector; the stamp sits where the viewed page puts it", async () => {
    const out = await edit(f.alpha, { stamp: stamp(), stampOpacity: 1, stampPageIndices: [1, 7] });
    expect(pdfText(out, 1)).toContain("SECRET1");
    expect(
      execFileSync("pdfimages", ["-list", out], { encoding: "utf8" }).trim().split("\n"),
    ).toHaveLength(3);
    const turned = await render(
      await edit(f.turned90, {
        stamp: stamp(),
        stampOpacity: 1,
        stampPlacement: { x: 0.25, y: 0.5 },
      }),
      1,
    );
    const red = (x: number, y: number) => {
      const i = (y * turned.width + x) * 4;
      return turned.data[i] > 200 && turned.data[i + 1] < 60;
    };
    expect(turned.width).toBe(842);
    expect(red(Math.round(842 * 0.25), Math.round(595 * 0.5))).toBe(true);
    expect(red(Math.round(842 * 0.75), Math.round(595 * 0.5))).toBe(false);
  });
});
