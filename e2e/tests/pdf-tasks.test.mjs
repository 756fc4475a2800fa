import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

/** Queues one task in the page's own queue and waits for its end; resolves the final record. */
function runTask(page, input) {
  return page.evaluate(async (input) => {
    for (let i = 0; i < 400 && !globalThis.__qb.tasks?.isReady(); i++)
      await new Promise((r) => setTimeout(r, 25));
    const queue = globalThis.__qb.tasks;
    const id = await queue.enqueue(input);
    for (let i = 0; i < 1200; i++) {
      const t = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(t.status)) return t;
      await new Promise((r) => setTimeout(r, 25));
    }
    return queue.getTask(id);
  }, input);
}

test("WebP and BMP images become a PDF through a queued task: opaque as JPEG, transparent as PNG", async () => {
  const dir = join(ctx.shell.dir, "home", "pdf-images");
  mkdirSync(dir, { recursive: true });
  const webp = join(dir, "opaque.webp");
  const bmp = join(dir, "alpha.bmp");
  execFileSync("convert", ["-size", "64x48", "gradient:red-blue", webp]);
  execFileSync("convert", [
    "-size",
    "40x30",
    "xc:rgba(0,128,0,0.5)",
    "-define",
    "bmp:format=bmp4",
    bmp,
  ]);
  const outputPath = join(dir, "out", "images.pdf");

  const page = await openPage(ctx.browser, ctx.shell);
  const task = await runTask(page, {
    kind: "pdf.images",
    title: "图片转 PDF",
    inputs: [webp, bmp],
    params: { outputPath, pageSize: "fit" },
  });
  assert.equal(task.status, "done", task.error);
  assert.equal(task.output, outputPath);

  const rows = execFileSync("pdfimages", ["-list", outputPath], {
    encoding: "utf8",
  })
    .trim()
    .split("\n")
    .slice(2);
  const images = rows
    .map((r) => r.trim().split(/\s+/))
    .map((c) => ({ type: c[2], width: +c[3], height: +c[4], enc: c[8] }));
  assert.deepEqual(images[0], {
    type: "image",
    width: 64,
    height: 48,
    enc: "jpeg",
  });
  assert.deepEqual(
    images.slice(1).map((i) => `${i.type} ${i.width}x${i.height}`),
    ["image 40x30", "smask 40x30"],
  );
  assert.match(
    execFileSync("pdfinfo", ["-f", "1", "-l", "2", outputPath], {
      encoding: "utf8",
    }),
    /Page\s+2 size:\s+40 x 30 pts/,
  );
  await page.close();
});

test("a compression task of an encrypted PDF fails with the encryption message, not as success", async () => {
  const dir = join(ctx.shell.dir, "home", "pdf-enc");
  mkdirSync(dir, { recursive: true });
  const plain = join(dir, "plain.pdf");
  const locked = join(dir, "locked.pdf");
  execFileSync("convert", ["-size", "100x100", "xc:white", join(dir, "p.png")]);
  execFileSync("img2pdf", [join(dir, "p.png"), "-o", plain]);
  execFileSync("qpdf", ["--encrypt", "u", "o", "256", "--", plain, locked]);

  const page = await openPage(ctx.browser, ctx.shell);
  const done = await runTask(page, {
    kind: "pdf.compress",
    title: "PDF 压缩",
    inputs: [plain],
    params: { outputDir: dir },
  });
  assert.equal(done.status, "done", done.error);
  assert.equal(done.output, join(dir, "plain-压缩.pdf"));
  const failed = await runTask(page, {
    kind: "pdf.compress",
    title: "PDF 压缩",
    inputs: [locked],
    params: { outputDir: dir },
  });
  assert.equal(failed.status, "failed");
  assert.match(failed.error, /^该 PDF 已加密/);
  await page.close();
});
