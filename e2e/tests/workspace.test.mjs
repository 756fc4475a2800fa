import assert from "node:assert/strict";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { writePdf } from "../support/pdf.mjs";
import {
  openPage,
  pageHook,
  startBrowser,
  startShell,
  tempDir,
} from "../support/harness.mjs";

let browser;
let shell;
let pdf;
before(async () => {
  const files = tempDir("qbfiles-");
  pdf = join(files, "合同 草稿.pdf");
  writePdf(pdf);
  shell = await startShell([pdf]);
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await shell?.stop();
});

const TITLE = "想让我怎么处理这些文件？";

// Files dragged onto the main window and dropped, through the browser back end's test hook.
const dropFiles = (page, paths) =>
  pageHook(page, "drag-drop", { window: "main", paths, x: 20, y: 20 });

const chooser = (page) => page.getByRole("dialog", { name: TITLE });
const options = (page) =>
  chooser(page).locator(".qb-chooser-option").allTextContents();

test("a file given at start reaches the chooser; choosing opens that tool", async () => {
  const page = await openPage(browser, shell);
  await chooser(page).waitFor({ timeout: 20000 });
  const offered = await options(page);
  assert.equal(offered[0], "压缩体积");
  assert.equal(offered.length, 10);
  // The converter is not installed here.
  assert.equal(offered[9], "转 Markdown · 要先装一下");
  await chooser(page).getByRole("button", { name: "压缩体积" }).click();
  await chooser(page).waitFor({ state: "detached" });
  await page.getByRole("heading", { level: 1, name: "PDF 压缩" }).waitFor();
  // The tool's page took the file.
  await page.getByText("合同 草稿.pdf", { exact: true }).waitFor();
  await page.close();
});

test("files dropped on home are offered their tools; on a tool page the window ignores them", async () => {
  const page = await openPage(browser, shell);
  // The start arguments come again with every new page: leave that offer first.
  await chooser(page).waitFor({ timeout: 20000 });
  await chooser(page).getByRole("button", { name: "取消" }).click();
  await chooser(page).waitFor({ state: "detached" });

  await dropFiles(page, ["/data/一月.xlsx", "/data/二月.xlsx"]);
  await chooser(page).waitFor();
  assert.deepEqual(await options(page), [
    "转 CSV",
    "转 Markdown · 要先装一下",
    "合并",
  ]);
  await chooser(page).getByRole("button", { name: "合并" }).click();
  await page.getByRole("heading", { level: 1, name: "Excel 合并" }).waitFor();

  await dropFiles(page, ["/data/a.png"]);
  await sleep(500);
  assert.equal(await chooser(page).count(), 0);
  await page.close();
});
