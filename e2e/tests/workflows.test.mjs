// Workflows in Chromium against the real core: a built-in starts its tool with the banner and its
// output folder; a route saved as one's own survives a reload and starts with its own subfolder.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

const folderShown = (page) =>
  page.locator(".qb-path-picker__path").first().getAttribute("title");

async function waitFolder(page, want) {
  await page
    .waitForFunction(
      (want) =>
        document
          .querySelector(".qb-path-picker__path")
          ?.getAttribute("title") === want,
      want,
      { timeout: 15000 },
    )
    .catch(() => {});
  assert.equal(await folderShown(page), want);
}

test("开始 on 文档合并 opens the merge tab with the banner and the route's folder", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const defaultDir = join(ctx.shell.dir, "home", "Desktop", "砚帆");
  const card = page.getByRole("article", { name: "文档合并" });
  await card.getByRole("button", { name: "开始" }).click();
  await page.getByText("航线进行中").waitFor();
  assert.equal(
    await page.locator(".qb-pdf-tab[aria-pressed=true]").textContent(),
    "合并",
  );
  await waitFolder(page, join(defaultDir, "行政文档"));

  // Back ends the route: the same tool opened again has no banner and the plain folder.
  await page.getByRole("button", { name: "返回" }).first().click();
  await page.getByPlaceholder("搜索工具或航线…").fill("PDF 合并");
  await page.keyboard.press("Enter");
  await page.locator(".qb-pdf-tab[aria-pressed=true]").waitFor();
  await waitFolder(page, defaultDir);
  assert.equal(await page.getByText("航线进行中").count(), 0);
  await page.close();
});

test("另存为我的 survives a reload and starts with its own subfolder", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.getByRole("button", { name: "查看全部" }).click();
  await page.getByText("把多步处理串成一条线 · 内置 19 条").waitFor();
  await page
    .getByRole("article", { name: "办公发图" })
    .getByRole("button", { name: "另存为我的" })
    .click();
  const dialog = page.getByRole("dialog", { name: "另存为我的航线" });
  await dialog.getByLabel("名称").fill("周报配图");
  await dialog.getByLabel("输出子目录（相对默认输出夹）").fill("周报图");
  await dialog.getByRole("radio", { name: "较强" }).click();
  await dialog.getByRole("button", { name: "保存" }).click();
  await page.getByRole("article", { name: "周报配图" }).waitFor();

  await page.reload();
  await page.getByRole("button", { name: "航线" }).click();
  await page.getByText("把多步处理串成一条线 · 内置 19 条 · 我的 1").waitFor();
  await page.getByRole("tab", { name: /我的/ }).click();
  await page
    .getByRole("article", { name: "周报配图" })
    .getByRole("button", { name: "开始" })
    .click();
  await page.getByText("航线进行中").waitFor();
  await page.getByText("周报配图").waitFor();
  await waitFolder(
    page,
    join(ctx.shell.dir, "home", "Desktop", "砚帆", "周报图"),
  );
  assert.equal(
    await page
      .getByRole("radio", { name: "较强" })
      .getAttribute("aria-checked"),
    "true",
  );
  await page.close();
});
