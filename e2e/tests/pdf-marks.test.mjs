import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

/** Rasterises an image file in the page; answers the type and the RGBA of chosen pixels. */
function rasterize(page, name, bytes, points) {
  return page.evaluate(
    async ({ name, bytes, points }) => {
      for (let i = 0; i < 400 && !globalThis.__qb.pdfRaster; i++)
        await new Promise((r) => setTimeout(r, 25));
      const { rasterizeImageBytes } = await globalThis.__qb.pdfRaster();
      const out = await rasterizeImageBytes(name, new Uint8Array(bytes));
      const mime = out.type === "png" ? "image/png" : "image/jpeg";
      const bitmap = await createImageBitmap(
        new Blob([out.bytes], { type: mime }),
      );
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const c2d = canvas.getContext("2d");
      c2d.drawImage(bitmap, 0, 0);
      const pixels = points.map(([x, y]) => [
        ...c2d.getImageData(x, y, 1, 1).data,
      ]);
      return { type: out.type, width: out.width, height: out.height, pixels };
    },
    { name, bytes: [...bytes], points },
  );
}

test("WebP and BMP with transparency rasterise to PNG with their transparency; opaque ones to JPEG", async () => {
  const dir = join(ctx.shell.dir, "home", "pdf-marks");
  mkdirSync(dir, { recursive: true });
  const make = (name, ...args) => {
    const path = join(dir, name);
    execFileSync("convert", [...args, path]);
    return readFileSync(path);
  };
  const webp = make(
    "clear.webp",
    "-size",
    "40x30",
    "xc:none",
    "-fill",
    "red",
    "-draw",
    "rectangle 10,10 20,20",
    "-define",
    "webp:lossless=true",
  );
  const bmp = make(
    "half.bmp",
    "-size",
    "40x30",
    "xc:rgba(0,128,0,0.5)",
    "-define",
    "bmp:format=bmp4",
  );
  const opaque = make("blue.bmp", "-size", "20x10", "xc:blue");

  const page = await openPage(ctx.browser, ctx.shell);
  const a = await rasterize(page, "clear.webp", webp, [
    [0, 0],
    [15, 15],
  ]);
  assert.deepEqual([a.type, a.width, a.height], ["png", 40, 30]);
  assert.equal(a.pixels[0][3], 0);
  assert.deepEqual(a.pixels[1], [255, 0, 0, 255]);

  const b = await rasterize(page, "half.bmp", bmp, [[5, 5]]);
  assert.equal(b.type, "png");
  const [r, g, , alpha] = b.pixels[0];
  assert.ok(Math.abs(alpha - 128) <= 2, `alpha ${alpha}`);
  assert.ok(
    r < 10 && Math.abs(g - 128) <= 3,
    `never painted black: ${b.pixels[0]}`,
  );

  const c = await rasterize(page, "blue.bmp", opaque, [[3, 3]]);
  assert.equal(c.type, "jpg");
  assert.ok(c.pixels[0][2] > 240);
  await page.close();
});

test("a Chinese watermark task fetches the page's font asset and embeds it", async () => {
  const dir = join(ctx.shell.dir, "home", "pdf-marks-font");
  mkdirSync(dir, { recursive: true });
  execFileSync("convert", ["-size", "200x100", "xc:white", join(dir, "p.png")]);
  const input = join(dir, "合同.pdf");
  execFileSync("img2pdf", [join(dir, "p.png"), "-o", input]);

  const page = await openPage(ctx.browser, ctx.shell);
  const task = await page.evaluate(async (input) => {
    for (let i = 0; i < 400 && !globalThis.__qb.tasks?.isReady(); i++)
      await new Promise((r) => setTimeout(r, 25));
    const queue = globalThis.__qb.tasks;
    const id = await queue.enqueue({
      kind: "pdf.watermark",
      title: "PDF 水印",
      inputs: [input],
      params: {
        watermarkText: "{文件名} 机密",
        outputDir: input.replace(/\/[^/]*$/, ""),
      },
    });
    for (let i = 0; i < 2400; i++) {
      const t = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(t.status)) return t;
      await new Promise((r) => setTimeout(r, 25));
    }
    return queue.getTask(id);
  }, input);
  assert.equal(task.status, "done", task.error);
  assert.equal(task.output, join(dir, "合同-水印.pdf"));
  assert.match(
    execFileSync("pdffonts", [task.output], { encoding: "utf8" }),
    /NotoSansCJKsc-Regular/,
  );
  assert.match(
    execFileSync("pdftotext", [task.output, "-"], { encoding: "utf8" }),
    /合同 机密/,
  );
  await page.close();
});

test("a bundle's password reaches neither quillbox.db nor the page's storage", async () => {
  const dir = join(ctx.shell.dir, "home", "pdf-marks-bundle");
  mkdirSync(dir, { recursive: true });
  execFileSync("convert", ["-size", "200x100", "xc:white", join(dir, "p.png")]);
  const input = join(dir, "合同.pdf");
  execFileSync("img2pdf", [join(dir, "p.png"), "-o", input]);
  const password = "合同pw-e2e-7Qx";

  const page = await openPage(ctx.browser, ctx.shell);
  const { task, stored } = await page.evaluate(
    async ({ input, dir, password }) => {
      for (let i = 0; i < 400 && !globalThis.__qb.tasks?.isReady(); i++)
        await new Promise((r) => setTimeout(r, 25));
      const queue = globalThis.__qb.tasks;
      const id = await queue.enqueue({
        kind: "pdf.bundle",
        title: "PDF 四件套",
        inputs: [input],
        params: { outputDir: dir, userPassword: password },
      });
      for (let i = 0; i < 2400; i++) {
        const t = queue.getTask(id);
        if (["done", "failed", "canceled"].includes(t.status)) break;
        await new Promise((r) => setTimeout(r, 25));
      }
      await new Promise((r) => setTimeout(r, 500));
      const dump = (s) => JSON.stringify(Object.entries(s));
      return {
        task: queue.getTask(id),
        stored:
          dump(localStorage) +
          dump(sessionStorage) +
          JSON.stringify(queue.getTasks()),
      };
    },
    { input, dir, password },
  );
  assert.equal(task.status, "done", task.error);
  assert.equal(task.output, join(dir, "合同-压缩.pdf"));
  assert.ok(!stored.includes(password));
  for (const suffix of ["", "-wal"]) {
    const file = join(ctx.shell.dataDir, `quillbox.db${suffix}`);
    if (existsSync(file))
      assert.ok(!readFileSync(file).includes(Buffer.from(password)), file);
  }
  assert.match(
    execFileSync(
      "qpdf",
      [`--password=${password}`, "--show-encryption", task.output],
      { encoding: "utf8" },
    ),
    /R = 6/,
  );
  await page.close();
});
