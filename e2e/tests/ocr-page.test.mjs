// The recognition page in Chromium against the real core and the shipped models: images from
// home and the dialog, one unreadable; the result file, its viewer, the clipboard, the hand-over
// to the text tools, Escape, and a cancelled run that writes nothing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, pageHook as hook, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();
let dir;
let line;
let broken;

function makeImages() {
  if (dir) return;
  dir = join(ctx.shell.dir, "home", "scans");
  mkdirSync(dir, { recursive: true });
  const textFile = join(dir, "line.txt");
  writeFileSync(textFile, "砚帆本地识别");
  line = join(dir, "line.png");
  execFileSync("pango-view", [
    "--no-display", "-q", "--font", "Noto Sans CJK SC 28", "--dpi", "96", "--margin", "24",
    "--background", "white", "--foreground", "black", "-o", line, textFile,
  ]);
  broken = join(dir, "broken.png");
  writeFileSync(broken, "not an image");
}

/** Drops `paths` on home and takes the recognition route. */
async function dropOnHome(page, paths) {
  makeImages();
  await page.getByPlaceholder("搜索工具或航线…").waitFor({ timeout: 15000 });
  await hook(page, "drag-drop", { window: "main", paths, x: 400, y: 300 });
  await page.getByRole("button", { name: "识别文字", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "图片识别文字" }).waitFor();
}

/** The page's newest task of the kind, as the queue holds it. */
const newestTask = (page) =>
  page.evaluate(() => globalThis.__qb.tasks.getTasks().find((t) => t.kind === "image.ocr"));

test("two images, one unreadable: the file, the viewer, copy and the text tools", async () => {
  makeImages();
  const page = await openPage(ctx.browser, ctx.shell);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: ctx.shell.origin,
  });
  await dropOnHome(page, [line, broken]);
  await page.getByText("共 2 张 · 点击缩略图放大核对").waitFor();
  assert.match(await page.locator(".qb-tool-header-hint kbd").textContent(), /^Ctrl K$/);

  // The same path again is listed once; the list view shows the rows.
  await hook(page, "dialog-script", { answers: [[line]] });
  await page.getByRole("button", { name: "添加" }).click();
  await page.getByText("1 个重复文件已忽略").waitFor();
  await page.getByRole("radio", { name: "列表" }).click();
  assert.deepEqual(
    await page.locator(".qb-uploader__row .qb-uploader__name").allTextContents(),
    ["line.png", "broken.png"],
  );

  // Files listed: Escape stays.
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("heading", { level: 1, name: "图片识别文字" }).count(), 1);

  await page.getByRole("button", { name: "开始识别" }).click();
  const viewer = page.getByRole("dialog", { name: "图片识别文字 · 2 张" });
  await viewer.waitFor({ timeout: 120_000 });
  const task = await newestTask(page);
  assert.equal(task.status, "done", task.error);
  assert.match(task.output, /[\\/]识别-\d{8}\d{4}\.txt$/);
  const text = readFileSync(task.output, "utf8");
  const lines = text.split("\n");
  assert.deepEqual(lines.slice(0, 3), ["# Quillbox OCR", "", "共 2 张图片，成功 1 张"]);
  assert.deepEqual(lines.slice(7, 10), ["# line.png", "", "砚帆本地识别"]);
  assert.equal(lines[13], "# broken.png");
  assert.match(lines[15], /^\[失败\] /);
  assert.equal(text.endsWith("\n"), false);

  await viewer.getByText(`已保存 · ${task.output}`).waitFor();
  await viewer.getByText("砚帆本地识别").waitFor();
  await viewer.getByRole("button", { name: "复制全部" }).click();
  await viewer.getByRole("button", { name: "已复制" }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);

  await viewer.getByRole("button", { name: "去文本整理" }).click();
  await page.getByRole("heading", { level: 1, name: "文本整理" }).waitFor();
  assert.equal(await page.getByRole("textbox", { name: "文本" }).inputValue(), text);
  await page.close();
});

test("Escape leaves only an empty page; a cancelled recognition writes no file", async () => {
  makeImages();
  const page = await openPage(ctx.browser, ctx.shell);
  // Enough text that the batch is still running when the cancel arrives.
  const pageText = join(dir, "page.txt");
  writeFileSync(pageText, Array.from({ length: 24 }, (_, i) => `第 ${i + 1} 行 砚帆本地识别文字`).join("\n"));
  const full = join(dir, "page.png");
  execFileSync("pango-view", [
    "--no-display", "-q", "--font", "Noto Sans CJK SC 20", "--dpi", "96", "--margin", "24",
    "--background", "white", "--foreground", "black", "-o", full, pageText,
  ]);
  const copies = Array.from({ length: 8 }, (_, i) => {
    const p = join(dir, `copy-${i}.png`);
    copyFileSync(full, p);
    return p;
  });
  await dropOnHome(page, copies);
  // The list view chosen before is the setting now; the preview counts the images.
  await page.getByText("PNG · JPG · WEBP · BMP · 8").waitFor();
  await page.getByRole("radio", { name: "预览" }).click();
  await page.getByText("共 8 张 · 点击缩略图放大核对").waitFor();

  // A name of the user's own: the dated default may be the one the test before just wrote.
  await page.getByRole("textbox", { name: "文件名" }).fill("取消的识别.txt");
  await page.getByRole("button", { name: "开始识别" }).click();
  await page.getByText("正在认字…").first().waitFor({ timeout: 60_000 });
  const running = await newestTask(page);
  assert.match(String(running.params.outputPath), /[\\/]取消的识别\.txt$/);
  // The confirmation before cancelling a running task is answered "yes".
  await hook(page, "dialog-script", { answers: [true] });
  await page.locator(".qb-ocr-footer").getByRole("button", { name: "取消" }).click();
  await page.getByText("已取消").waitFor({ timeout: 60_000 });
  // The task ends as cancelled only once the native batch has run to its end.
  assert.equal((await newestTask(page)).status, "canceled");
  assert.equal(existsSync(String(running.params.outputPath)), false);

  await page.getByRole("button", { name: "清空" }).click();
  await page.getByText("拖入图片").waitFor();
  await page.keyboard.press("Escape");
  await page.getByPlaceholder("搜索工具或航线…").waitFor();
  await page.close();
});
