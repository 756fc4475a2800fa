// The PDF page and the black-out page in Chromium against the real core: the encrypted-file
// block, page selection by click and Shift-click, and a watermark and a stamp dragged on the
// preview of an upright, a turned and a cropped page landing there in the written file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  openPage,
  pageHook as hook,
  sharedShellAndBrowser,
} from "../support/harness.mjs";
import { writeTextPdf } from "../support/pdf.mjs";

const ctx = sharedShellAndBrowser();

let fixtures;
function makeFixtures() {
  if (fixtures) return fixtures;
  const dir = join(ctx.shell.dir, "home", "pdf-page");
  mkdirSync(dir, { recursive: true });
  const at = (name) => join(dir, name);
  writeTextPdf(at("正.pdf"), 6, (n) => [`Upright page ${n}`]);
  writeTextPdf(at("长.pdf"), 90, (n) => [`Long page ${n}`]);
  execFileSync("qpdf", [at("正.pdf"), "--rotate=+90:1", at("横.pdf")]);
  // The crop box is written into the page; qpdf rebuilds the cross-reference table around it.
  const raw = readFileSync(at("正.pdf"), "latin1").replace(
    "/MediaBox [0 0 595 842]",
    "/MediaBox [0 0 595 842] /CropBox [100 200 495 742]",
  );
  execFileSync("sh", ["-c", `cat > '${at("raw.pdf")}'`], {
    input: Buffer.from(raw, "latin1"),
  });
  try {
    execFileSync("qpdf", [at("raw.pdf"), at("裁.pdf")], { stdio: "ignore" });
  } catch (e) {
    if (e.status !== 3) throw e;
  }
  execFileSync("qpdf", [
    "--encrypt",
    "user",
    "owner",
    "256",
    "--",
    at("正.pdf"),
    at("锁.pdf"),
  ]);
  execFileSync("convert", [
    "-size",
    "200x200",
    "xc:white",
    "-fill",
    "red",
    "-draw",
    "circle 100,100 100,30",
    at("章.png"),
  ]);
  fixtures = { dir, at };
  return fixtures;
}

async function openTool(page, name, heading = name) {
  const search = page.getByPlaceholder("搜索工具或航线…");
  await search.waitFor({ timeout: 15000 });
  await search.fill(name);
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { level: 1, name: heading }).waitFor();
}

async function addFiles(page, paths) {
  await hook(page, "dialog-script", { answers: [paths] });
  await page
    .getByRole("button", { name: /^(添加|选择文件)$/ })
    .first()
    .click();
}

const taskIds = (page, kind) =>
  page.evaluate(
    (kind) =>
      globalThis.__qb.tasks
        .getTasks()
        .filter((t) => t.kind === kind)
        .map((t) => t.id),
    kind,
  );

/** Presses the button and waits for the task of `kind` it queued to finish well. */
async function runTask(page, kind, button) {
  const before = new Set(await taskIds(page, kind));
  await page.getByRole("button", { name: button }).click();
  for (let i = 0; i < 900; i++) {
    const t = await page.evaluate(
      ({ kind, before }) =>
        globalThis.__qb.tasks
          .getTasks()
          .find((t) => t.kind === kind && !before.includes(t.id)),
      { kind, before: [...before] },
    );
    if (t && (t.status === "done" || t.status === "failed")) {
      assert.equal(t.status, "done", t.error);
      return t;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no finished ${kind}`);
}

/** The centre of a word on page 1 as shares of the page as viewed, from `pdftotext -bbox`. */
function wordCentre(file, word) {
  const html = execFileSync(
    "pdftotext",
    ["-bbox", "-cropbox", "-f", "1", "-l", "1", file, "-"],
    { encoding: "utf8" },
  );
  const w = html.match(
    new RegExp(
      `<word xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${word}</word>`,
    ),
  );
  assert.ok(w, `${word} in ${file}`);
  // The words come in the page's viewed space; pdfinfo gives its unturned size and its turn.
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "1", file], {
    encoding: "utf8",
  });
  const size = info.match(/Page +1 size: +([\d.]+) x ([\d.]+)/);
  const rot = Number(info.match(/Page +1 rot: +(\d+)/)[1]);
  let [W, H] = [Number(size[1]), Number(size[2])];
  if (rot % 180) [W, H] = [H, W];
  return {
    x: (Number(w[1]) + Number(w[3])) / 2 / W,
    y: (Number(w[2]) + Number(w[4])) / 2 / H,
  };
}

/** The centre of the red pixels of page 1, as shares of the page as viewed. */
function redCentre(file) {
  const ppm = execFileSync("pdftoppm", [
    "-cropbox",
    "-r",
    "36",
    "-f",
    "1",
    "-l",
    "1",
    file,
  ]);
  const header = ppm
    .toString("latin1", 0, 40)
    .match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = ppm.subarray(header[0].length);
  let sx = 0;
  let sy = 0;
  let n = 0;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      if (data[i] > 180 && data[i + 1] < 90 && data[i + 2] < 90) {
        sx += x;
        sy += y;
        n++;
      }
    }
  assert.ok(n > 0, `red in ${file}`);
  return { x: sx / n / width, y: sy / n / height };
}

/** Drags `handle` so that it ends at shares (x, y) of `layer`; answers where its centre ended. */
async function dragTo(page, handle, layer, x, y) {
  const h = await handle.boundingBox();
  const l = await layer.boundingBox();
  await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
  await page.mouse.down();
  for (const f of [0.3, 0.6, 1]) {
    await page.mouse.move(
      h.x + h.width / 2 + (l.x + l.width * x - h.x - h.width / 2) * f,
      h.y + h.height / 2 + (l.y + l.height * y - h.y - h.height / 2) * f,
    );
  }
  await page.mouse.up();
}

const close = (a, b, what) =>
  assert.ok(
    Math.abs(a.x - b.x) < 0.04 && Math.abs(a.y - b.y) < 0.04,
    `${what}: ${JSON.stringify([a, b])}`,
  );

test("an encrypted file blocks the action; click and Shift-click choose the pages", async () => {
  const { at } = makeFixtures();
  const page = await openPage(ctx.browser, ctx.shell);
  await openTool(page, "PDF 拆分");
  await addFiles(page, [at("锁.pdf")]);
  await page.getByText("检测到加密 PDF").waitFor();
  await page.getByText("「锁.pdf」有密码保护。", { exact: false }).waitFor();
  await page.getByText("文件有密码保护，先在阅读器里解开").waitFor();
  assert.equal(
    await page.getByRole("button", { name: "开始拆分" }).isDisabled(),
    true,
  );
  await page.getByRole("button", { name: "清空" }).click();

  await addFiles(page, [at("正.pdf")]);
  await page.getByRole("radio", { name: "指定页码" }).click();
  await page.locator(".qb-pdf-card").nth(5).waitFor();
  await page.locator(".qb-pdf-card").nth(2).click();
  await page.waitForTimeout(400);
  await page
    .locator(".qb-pdf-card")
    .nth(4)
    .click({ modifiers: ["Shift"] });
  await page.locator(".qb-pdf-grid__hint", { hasText: "已选 4 页" }).waitFor();
  await page
    .getByRole("button", { name: "高级：页码列表（如 1,3,5-8）" })
    .click();
  assert.equal(await page.getByLabel("页码列表").inputValue(), "1,3-5");
  const task = await runTask(page, "pdf.split", "开始拆分");
  assert.equal(task.params.pageRangeExpr, "1,3-5");

  // A long file's grid scrolls to its last cards.
  await page.getByRole("button", { name: "再拆分一份" }).click();
  await addFiles(page, [at("长.pdf")]);
  const grid = page.locator(".qb-pdf-grid__scroll");
  await page.locator(".qb-pdf-card").first().waitFor();
  assert.equal(await page.getByText("第 90 页", { exact: true }).count(), 0);
  await grid.hover();
  for (let i = 0; i < 40; i++) await page.mouse.wheel(0, 400);
  await page.getByText("第 90 页", { exact: true }).waitFor();
  assert.equal(await page.getByText("界面出现问题").count(), 0);
  await page.close();
});

test("a dragged watermark and stamp land where the preview showed them, upright", async () => {
  const { at } = makeFixtures();
  const page = await openPage(ctx.browser, ctx.shell);
  await openTool(page, "PDF 水印");
  for (const [i, name] of ["正.pdf", "横.pdf", "裁.pdf"].entries()) {
    if (i > 0)
      await page.getByRole("button", { name: "清空并开始新一批" }).click();
    await addFiles(page, [at(name)]);
    await page.getByLabel("水印文字").fill("WMK");
    const grab = page.locator(".qb-pdf-wm__grab");
    const layer = page.locator(".qb-pdf-large .qb-pdf-preview__layer");
    await grab.waitFor();
    await dragTo(page, grab, layer, 0.3, 0.25);
    const l = await layer.boundingBox();
    const g = await grab.boundingBox();
    const shown = {
      x: (g.x + g.width / 2 - l.x) / l.width,
      y: (g.y + g.height / 2 - l.y) / l.height,
    };
    close(shown, { x: 0.3, y: 0.25 }, `preview of ${name}`);
    const t = await runTask(page, "pdf.watermark", "添加水印并导出");
    close(wordCentre(t.output, "WMK"), shown, `watermark on ${name}`);
  }
  await page.getByRole("button", { name: "返回" }).first().click();

  for (const name of ["正.pdf", "横.pdf", "裁.pdf"]) {
    await openTool(page, "涂黑盖章");
    await addFiles(page, [at(name)]);
    await page.getByRole("radio", { name: "盖章" }).click();
    await hook(page, "dialog-script", { answers: [at("章.png")] });
    await page
      .locator(".qb-pdf-inspector")
      .getByRole("button", { name: "选择" })
      .first()
      .click();
    await page.getByText("浅底去掉了，盖上去能透出底下的字").waitFor();
    const handle = page.locator(".qb-pdf-edit__handle");
    const layer = page.locator(".qb-pdf-edit__stage .qb-pdf-preview__layer");
    await handle.waitFor();
    await handle.scrollIntoViewIfNeeded();
    await dragTo(page, handle, layer, 0.7, 0.3);
    const l = await layer.boundingBox();
    const img = await page.locator(".qb-pdf-edit__stamp img").boundingBox();
    const shown = {
      x: (img.x + img.width / 2 - l.x) / l.width,
      y: (img.y + img.height / 2 - l.y) / l.height,
    };
    const t = await runTask(page, "pdf.edit", "开始处理");
    close(redCentre(t.output), shown, `stamp on ${name}`);
    await page.getByRole("button", { name: "返回" }).first().click();
  }
  await page.close();
});

test("after a watermark over the original the preview shows the rewritten page", async () => {
  const { at } = makeFixtures();
  execFileSync("cp", [at("正.pdf"), at("覆盖.pdf")]);
  const page = await openPage(ctx.browser, ctx.shell);
  await openTool(page, "PDF 水印");
  await addFiles(page, [at("覆盖.pdf")]);
  await page.getByLabel("水印文字").fill("NEWMARK");
  await page.getByRole("radio", { name: "覆盖原文件" }).click();
  const preview = page.locator(".qb-pdf-large .qb-pdf-preview img");
  await preview.waitFor();
  const before = await preview.getAttribute("src");
  await hook(page, "dialog-script", { answers: [true] });
  const t = await runTask(page, "pdf.watermark", "添加水印并导出");
  assert.equal(t.output, at("覆盖.pdf"));
  assert.match(
    execFileSync("pdftotext", [at("覆盖.pdf"), "-"], { encoding: "utf8" }),
    /NEWMARK/,
  );
  // The page drawn from the rewritten file carries the mark itself, not only the live layer.
  await page.waitForFunction(
    (old) => {
      const img = document.querySelector(".qb-pdf-large .qb-pdf-preview img");
      return img && img.getAttribute("src") !== old;
      // The rewritten file embeds the whole Chinese font: its first render takes a while.
    },
    before,
    { timeout: 180000 },
  );
  await page.close();
});
