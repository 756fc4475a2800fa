// The large page viewer, the preview zoom bar and printing in Chromium against the real core:
// pages rendered by pdf.js over the asset route, keys, zoom limits, swipes, focus, and the
// paper layout printed through Chromium's own print path.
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
import { writeTextPdf } from "../support/pdf.mjs";

const ctx = sharedShellAndBrowser();
let doc;
let broken;

function writeFixtures() {
  if (doc) return;
  const dir = join(ctx.shell.dir, "home", "viewer");
  mkdirSync(dir, { recursive: true });
  doc = join(dir, "doc.pdf");
  writeTextPdf(doc, 3, (n) => [
    `Viewer page ${n}`,
    "The quick brown fox jumps over the lazy dog",
  ]);
  broken = join(dir, "broken.pdf");
  writeFileSync(broken, "not a pdf at all");
}

async function openPreview(page) {
  writeFixtures();
  await page.waitForFunction(() => globalThis.__qb?.pdfPreview !== undefined);
  // Home takes the focus for its search once it shows: only then is the focus the test's own.
  await page.waitForSelector(".qb-workspace", {
    state: "attached",
    timeout: 15000,
  });
  await page.waitForFunction(() => document.activeElement?.tagName === "INPUT");
  return page;
}

const call = (page, fn, ...args) =>
  page.evaluate(
    async ({ fn, args }) => (await globalThis.__qb.pdfPreview())[fn](...args),
    { fn, args },
  );
const events = (page) =>
  page.evaluate(async () => [...(await globalThis.__qb.pdfPreview()).events]);
const title = (page) => page.locator(".qb-page-viewer__title").textContent();
const zoomText = (page) =>
  page.locator(".qb-page-viewer__percent").textContent();

async function waitForEvents(page, wanted) {
  for (let waited = 0; waited < 60000; waited += 50) {
    const seen = await events(page);
    if (wanted.every((w) => seen.includes(w))) return;
    await page.waitForTimeout(50);
  }
  throw new Error(`no ${wanted} among ${await events(page)}`);
}

test("the viewer turns pages by key and swipe, zooms within 50-300 %, keeps and returns focus", async () => {
  const page = await openPreview(await openPage(ctx.browser, ctx.shell));
  await page.evaluate(() => {
    const b = document.createElement("button");
    b.id = "opener";
    b.textContent = "open";
    document.body.append(b);
    b.focus();
    globalThis.escapesBelow = 0;
    window.addEventListener(
      "keydown",
      (e) => e.key === "Escape" && globalThis.escapesBelow++,
    );
  });
  const pages = [1, 2, 3].map((n) => ({
    path: doc,
    pageNumber: n,
    title: `doc.pdf · 第 ${n} 页`,
  }));
  await call(page, "showViewer", pages, 1);

  // The page shown first, sharp at 2000 pixels, then both neighbours rendered ahead.
  assert.equal(await title(page), "doc.pdf · 第 2 页（2/3）");
  const image = page.locator(".qb-page-viewer__image");
  await page.waitForFunction(
    () =>
      document.querySelector(".qb-page-viewer__image")?.naturalWidth === 2000,
    null,
    { timeout: 60000 },
  );
  assert.match(await image.getAttribute("src"), /^data:image\/png;base64,/);
  assert.equal(
    await page.locator(".qb-page-viewer__footer").textContent(),
    "← → / 左右滑动切换 · Ctrl + 滚轮缩放 · Esc 关闭",
  );
  await waitForEvents(page, ["rendered 2", "rendered 1", "rendered 3"]);
  await page.keyboard.press("ArrowRight");
  assert.equal(await title(page), "doc.pdf · 第 3 页（3/3）");
  // Already rendered ahead: no loading line, the sharp image at once.
  assert.equal(await page.locator(".qb-page-viewer__status").count(), 0);
  assert.match(await image.getAttribute("src"), /^data:image\/png/);

  for (const [key, want] of [
    ["ArrowRight", "3/3"],
    ["Home", "1/3"],
    ["ArrowLeft", "1/3"],
    ["End", "3/3"],
    ["ArrowLeft", "2/3"],
  ]) {
    await page.keyboard.press(key);
    assert.equal(
      await title(page),
      `doc.pdf · 第 ${want[0]} 页（${want}）`,
      key,
    );
  }
  assert.deepEqual(
    (await events(page)).filter((e) => e.startsWith("index")),
    ["index 2", "index 0", "index 2", "index 1"],
  );

  // Zoom: + and = step up by 25, - down, never past 50 or 300; the buttons stop at the ends.
  const width = () => image.evaluate((el) => el.getBoundingClientRect().width);
  const fitted = await width();
  await page.keyboard.press("+");
  await page.keyboard.press("=");
  assert.equal(await zoomText(page), "150%");
  for (let i = 0; i < 6; i++) await page.keyboard.press("-");
  assert.equal(await zoomText(page), "50%");
  assert.equal(
    await page.getByRole("button", { name: "缩小" }).isDisabled(),
    true,
  );
  for (let i = 0; i < 10; i++)
    await page.getByRole("button", { name: "放大" }).click();
  assert.equal(await zoomText(page), "300%");
  assert.equal(
    await page.getByRole("button", { name: "放大" }).isDisabled(),
    true,
  );
  assert.ok(
    Math.abs((await width()) - 3 * fitted) < 2,
    "300 % is three times the fitted width",
  );

  // Ctrl with the wheel zooms; Meta with the wheel does not.
  const stage = await page.locator(".qb-page-viewer__stage").boundingBox();
  await page.mouse.move(stage.x + stage.width / 2, stage.y + stage.height / 2);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, 100);
  await page.keyboard.up("Control");
  await page.waitForFunction(
    () =>
      document.querySelector(".qb-page-viewer__percent").textContent === "275%",
  );
  await page.keyboard.down("Meta");
  await page.mouse.wheel(0, 100);
  await page.keyboard.up("Meta");
  await page.waitForTimeout(200);
  assert.equal(await zoomText(page), "275%");

  // Swipes: 56 pixels or more and wider than tall turn the page; others, and the swipe
  // itself, neither turn nor close.
  const drag = async (dx, dy) => {
    const x = stage.x + 20;
    const y = stage.y + 20;
    await page.mouse.move(x + (dx < 0 ? 200 : 0), y);
    await page.mouse.down();
    await page.mouse.move(x + (dx < 0 ? 200 : 0) + dx / 2, y + dy / 2);
    await page.mouse.move(x + (dx < 0 ? 200 : 0) + dx, y + dy);
    await page.mouse.up();
  };
  for (const [dx, dy, want] of [
    [-56, 0, "3/3"],
    [60, 0, "2/3"],
    [-50, 0, "2/3"],
    [-70, 80, "2/3"],
    [90, 10, "1/3"],
  ]) {
    await drag(dx, dy);
    assert.equal(
      await title(page),
      `doc.pdf · 第 ${want[0]} 页（${want}）`,
      `${dx},${dy}`,
    );
  }

  // Tab cycles inside the viewer.
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press(i % 3 === 0 ? "Shift+Tab" : "Tab");
    assert.equal(
      await page.evaluate(
        () => !!document.activeElement?.closest(".qb-page-viewer"),
      ),
      true,
    );
  }

  // Escape closes without reaching the page below; the focus is back where it was.
  await page.keyboard.press("Escape");
  await page.locator(".qb-page-viewer").waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement?.id), "opener");
  assert.equal(await page.evaluate(() => globalThis.escapesBelow), 0);

  // A click beside the page closes too; a page with nothing to show says so.
  await call(
    page,
    "showViewer",
    [{ path: "", pageNumber: 1, title: "空白" }],
    0,
  );
  assert.equal(
    await page.locator(".qb-page-viewer__status").textContent(),
    "无法预览此页",
  );
  assert.equal(await title(page), "空白");
  const box = await page.locator(".qb-page-viewer__stage").boundingBox();
  await page.mouse.click(box.x + 5, box.y + box.height - 5);
  await page.locator(".qb-page-viewer").waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement?.id), "opener");

  // A page beyond the document shows the renderer's message over the thumbnail.
  await call(
    page,
    "showViewer",
    [
      {
        path: doc,
        pageNumber: 9,
        title: "doc.pdf · 第 9 页",
        thumbnail: "data:image/gif;base64,R0lGODlhAQABAAAAACw=",
      },
    ],
    0,
  );
  await page.getByText("页码无效").waitFor({ timeout: 60000 });
  await page.keyboard.press("Escape");
  await page.close();
});

test("the zoom bar runs from 25 to 200 % by 5, with 适应宽度 and a 100% reset", async () => {
  const page = await openPreview(await openPage(ctx.browser, ctx.shell));
  await call(page, "showZoomBar");
  const zoom = () => page.locator("output").getAttribute("data-zoom");
  const reset = page.getByRole("button", { name: "100%", exact: true });
  assert.equal(await reset.isDisabled(), true);
  await page.getByRole("button", { name: "放大" }).click();
  assert.equal(await zoom(), "105");
  assert.equal(await reset.isEnabled(), true);
  await page.getByRole("slider", { name: "缩放比例" }).focus();
  await page.keyboard.press("End");
  assert.equal(await zoom(), "200");
  assert.equal(
    await page.getByRole("button", { name: "放大" }).isDisabled(),
    true,
  );
  await page.keyboard.press("Home");
  assert.equal(await zoom(), "25");
  assert.equal(
    await page.getByRole("button", { name: "缩小" }).isDisabled(),
    true,
  );
  await page.getByRole("button", { name: "适应宽度" }).click();
  assert.equal(await zoom(), "150");
  await reset.click();
  assert.equal(await zoom(), "100");
  await page.close();
});

/** The page as Chromium prints it (print media, the sheets' own paper size) into a file. */
async function printedPdf(page, name) {
  await page.waitForFunction(() =>
    [...document.querySelectorAll("#qb-print-root img")].every(
      (i) => i.complete && i.naturalWidth > 0,
    ),
  );
  const path = join(ctx.shell.dir, name);
  writeFileSync(
    path,
    await page.pdf({ preferCSSPageSize: true, printBackground: true }),
  );
  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  if (process.env.QB_SHOTS) execFileSync("cp", [path, process.env.QB_SHOTS]);
  return {
    pages: Number(info.match(/^Pages:\s+(\d+)/m)[1]),
    size: info.match(/^Page size:\s+(.*)$/m)[1],
    text: execFileSync("pdftotext", ["-layout", path, "-"], {
      encoding: "utf8",
    }),
  };
}

test("printing lays one A4 sheet per cover and page, remembers its options, shows nothing on screen", async () => {
  const page = await openPreview(await openPage(ctx.browser, ctx.shell));
  const files = [
    { path: doc, name: "doc.pdf" },
    { path: broken, name: 'bad<&">.pdf' },
  ];
  await call(page, "showPrintDialog", files);
  await page.getByRole("dialog", { name: "打印 PDF" }).waitFor();
  await page.getByText("共 2 个文件 · 将打开系统打印面板").waitFor();
  const radio = (name) => page.getByRole("radio", { name, exact: true });
  assert.equal(await radio("适应页面").getAttribute("aria-checked"), "true");
  assert.equal(
    await page.getByLabel("打印封面页（文件名与页数）").isChecked(),
    true,
  );
  assert.equal(
    await page
      .getByLabel("记住以上选项（打印机由系统记住上次选择）")
      .isChecked(),
    true,
  );

  await radio("90%").click();
  await page.getByRole("button", { name: "打印", exact: true }).click();
  await waitForEvents(page, ["close"]);
  assert.equal((await hook(page, "state")).prints, 1);
  assert.equal(
    await page.evaluate(
      () => getComputedStyle(document.getElementById("qb-print-root")).display,
    ),
    "none",
  );
  // Cover and three pages of doc.pdf, one sheet for the file that cannot be read.
  let printed = await printedPdf(page, "print-cover.pdf");
  assert.equal(printed.pages, 5);
  assert.match(printed.size, /\(A4\)$/);
  // Chromium places the blanks as gaps, not characters.
  assert.match(printed.text, /共\s*3\s*页/);
  assert.match(printed.text, /无法打印：bad<&">\.pdf/);

  // The choices were remembered; without the cover it is one sheet per page.
  await call(page, "showPrintDialog", files);
  assert.equal(await radio("90%").getAttribute("aria-checked"), "true");
  await radio("适应页面").click();
  await page.getByLabel("打印封面页（文件名与页数）").uncheck();
  await page.getByRole("button", { name: "打印", exact: true }).click();
  await waitForEvents(page, ["close"]);
  assert.equal((await hook(page, "state")).prints, 2);
  printed = await printedPdf(page, "print-plain.pdf");
  assert.equal(printed.pages, 4);
  assert.doesNotMatch(printed.text, /共\s*3\s*页/);
  await page.close();
});
