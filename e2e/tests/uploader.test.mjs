// The file list of a tool page in Chromium against the real core: files dropped on home reach
// the chosen tool with their real sizes, the file dialog and window drops add more with their
// notes, rows move with the keyboard and the mouse and go away with 移除.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, pageHook as hook, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

/** Drops `paths` at the middle of `selector`'s box (or at `point`), in physical pixels. */
async function dropOn(page, paths, { selector, point }) {
  const { x, y } = await page.evaluate(
    ({ selector, point }) => {
      const r = selector ? document.querySelector(selector).getBoundingClientRect() : null;
      const p = point ?? { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      return { x: Math.round(p.x * devicePixelRatio), y: Math.round(p.y * devicePixelRatio) };
    },
    { selector, point },
  );
  await hook(page, "drag-drop", { window: "main", paths, x, y });
}

const rowNames = (page) => page.locator(".qb-uploader__row .qb-uploader__name").allTextContents();

test("files reach a tool's list from home, the dialog and drops over the list", async () => {
  const dir = join(ctx.shell.dir, "files");
  mkdirSync(dir, { recursive: true });
  const file = (name, bytes) => {
    const path = join(dir, name);
    writeFileSync(path, Buffer.alloc(bytes));
    return path;
  };
  const a = file("a.pdf", 1229);
  const b = file("报告 b.pdf", 2048);
  const c = file("c.png", 10);
  const d = file("d.pdf", 5 * 1024 * 1024);
  const e = file("e.pdf", 10);

  const page = await openPage(ctx.browser, ctx.shell);
  await page.waitForSelector(".qb-workspace", { state: "attached", timeout: 15000 });

  // Two PDFs dropped on home: the chooser, then the merge tool with both files and their sizes.
  await dropOn(page, [a, b], { point: { x: 400, y: 300 } });
  await page.getByRole("button", { name: "合并文档" }).click();
  await page.getByRole("heading", { name: "PDF 合并" }).waitFor();
  await page.getByText("PDF · 2").waitFor();
  assert.deepEqual(await rowNames(page), ["a.pdf", "报告 b.pdf"]);
  assert.equal(await page.getByText("1.2 KB", { exact: true }).count(), 1);

  // "添加": the PDF filter, several files; the image is left out with a note.
  await hook(page, "dialog-script", { answers: [[c, d]] });
  await page.getByRole("button", { name: "添加" }).click();
  await page.getByText("PDF · 3").waitFor();
  assert.equal(await page.locator(".qb-uploader__list").getByText("5.00 MB").count(), 1);
  assert.equal(await page.getByText("1 个不支持的文件已忽略").count(), 1);
  const asked = (await hook(page, "state")).dialogs.filter((x) => x.kind === "open").at(-1);
  assert.deepEqual([asked.filters, asked.multiple], [[{ name: "PDF", extensions: ["pdf"] }], true]);

  // A drop over the list takes its files (here a repeat, which is noted); one released over the
  // page's header, outside the list, is not taken.
  await dropOn(page, [a], { selector: ".qb-uploader__list" });
  await page.getByText("1 个重复文件已忽略").waitFor();
  await dropOn(page, [e], { selector: ".qb-tool-header" });
  // Drag events arrive in order: once a later drop's note shows, the earlier one was handled.
  await dropOn(page, [c], { selector: ".qb-uploader__list" });
  await page.getByText("仅支持 PDF").waitFor();
  assert.deepEqual(await rowNames(page), ["a.pdf", "报告 b.pdf", "d.pdf"]);

  // The keyboard moves the focused row.
  await page.getByRole("listitem", { name: "1. a.pdf" }).focus();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await rowNames(page), ["报告 b.pdf", "d.pdf", "a.pdf"]);

  // The mouse drags the last row above the first.
  const box = async (name) => page.getByRole("listitem", { name }).boundingBox();
  const from = await box("3. a.pdf");
  const to = await box("1. 报告 b.pdf");
  await page.mouse.move(from.x + 40, from.y + from.height / 2);
  await page.mouse.down();
  for (const f of [0.25, 0.5, 0.75, 1]) {
    const y = from.y + from.height / 2 + (to.y + 4 - (from.y + from.height / 2)) * f;
    await page.mouse.move(from.x + 40, y);
  }
  await page.mouse.up();
  assert.deepEqual(await rowNames(page), ["a.pdf", "报告 b.pdf", "d.pdf"]);

  await page.getByRole("button", { name: "移除" }).nth(1).click();
  assert.deepEqual(await rowNames(page), ["a.pdf", "d.pdf"]);

  // Escape leaves only once the list is empty.
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("heading", { name: "PDF 合并" }).count(), 1);
  await page.getByRole("button", { name: "移除" }).first().click();
  await page.getByRole("button", { name: "移除" }).first().click();
  await page.getByText("拖入 PDF", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("heading", { name: "PDF 合并" }).waitFor({ state: "detached" });
  await page.close();
});
