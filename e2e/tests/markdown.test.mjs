// The Markdown exports in Chromium against the real core: the long PNG is 1440 pixels wide with a
// diagram and a local image drawn, a broken image is replaced and counted, the PDF passes qpdf.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  openPage,
  pageHook as hook,
  sharedShellAndBrowser,
} from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

async function exportAs(page, label, done) {
  await page
    .locator(".qb-md__format", { hasText: label })
    .locator("input")
    .check();
  await page.locator(".qb-inspector .qb-md__export").click();
  await page.waitForFunction(
    (done) => {
      const s = document.querySelector(".qb-md__status")?.textContent ?? "";
      return s.startsWith(done) || s.includes("没成") || s.includes("失败");
    },
    done,
    { timeout: 120000 },
  );
  return page.locator(".qb-md__status").textContent();
}

test("long image and PDF of a document with a diagram, a local image and a broken one", async () => {
  const dir = join(ctx.shell.dir, "doc");
  mkdirSync(dir, { recursive: true });
  execFileSync("convert", [
    "-size",
    "300x200",
    "xc:#cc3333",
    join(dir, "red.png"),
  ]);
  const doc = join(dir, "图.md");
  writeFileSync(
    doc,
    "# 标题\n\n![红](red.png)\n\n![坏](nope.png)\n\n```mermaid\ngraph LR; A-->B\n```\n\n" +
      "正文段落。\n\n".repeat(60),
  );
  const page = await openPage(ctx.browser, ctx.shell);
  await page
    .getByRole("button", { name: /图文排版/ })
    .first()
    .click();
  const zone = page.locator(".qb-uploader");
  await zone.waitFor();
  const box = await zone.boundingBox();
  const ratio = await page.evaluate(() => devicePixelRatio);
  await hook(page, "drag-drop", {
    window: "main",
    paths: [doc],
    x: Math.round((box.x + box.width / 2) * ratio),
    y: Math.round((box.y + box.height / 2) * ratio),
  });
  await page.waitForSelector(".qb-md__preview-pane pre.mermaid svg", {
    timeout: 60000,
  });

  const png = await exportAs(page, "PNG", "长图写好了");
  assert.equal(
    png,
    "长图写好了 · 图.png · 有 1 张图打不开，跳过了，其余写好了",
  );
  const pdf = await exportAs(page, "PDF", "PDF 写好了");
  assert.match(pdf, /^PDF 写好了 · 共 \d+ 页 · 有 1 张图打不开/);

  const out = await page.evaluate(() =>
    globalThis.__qb.api.invoke("pdf_default_dir"),
  );
  const [w, h] = execFileSync("identify", [
    "-format",
    "%w %h",
    join(out, "图.png"),
  ])
    .toString()
    .split(" ")
    .map(Number);
  assert.equal(w, 1440);
  assert.ok(h > 2000, `height ${h}`);
  // The red picture is drawn: its colour fills a patch of the long image.
  const red = execFileSync("convert", [
    join(out, "图.png"),
    "-fuzz",
    "10%",
    "-fill",
    "black",
    "+opaque",
    "#cc3333",
    "-format",
    "%[fx:mean]",
    "info:",
  ]).toString();
  assert.ok(Number(red) > 0.005, `red share ${red}`);
  // The diagram's boxes are drawn (mermaid's default node fill).
  const nodes = execFileSync("convert", [
    join(out, "图.png"),
    "-fuzz",
    "3%",
    "-fill",
    "black",
    "+opaque",
    "#ECECFF",
    "-format",
    "%[fx:mean]",
    "info:",
  ]).toString();
  assert.ok(Number(nodes) > 0.0005, `diagram share ${nodes}`);
  execFileSync("qpdf", ["--check", join(out, "图.pdf")]);
  const pages = Number(
    /Pages:\s+(\d+)/.exec(
      execFileSync("pdfinfo", [join(out, "图.pdf")]).toString(),
    )[1],
  );
  assert.equal(
    pdf,
    `PDF 写好了 · 共 ${pages} 页 · 有 1 张图打不开，跳过了，其余写好了`,
  );
});
