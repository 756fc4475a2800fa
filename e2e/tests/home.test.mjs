// The home page in Chromium against the real core: search opens a tool, the search shortcut comes
// back with the box focused, Ctrl+digit, and the placeholder of a tool this system cannot run.
import assert from "node:assert/strict";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

async function home() {
  const page = await openPage(ctx.browser, ctx.shell);
  const search = page.getByPlaceholder("搜索工具或航线…");
  await search.waitFor({ timeout: 15000 });
  return { page, search };
}

const searchFocused = (page) =>
  page.waitForFunction(
    () => document.activeElement?.placeholder === "搜索工具或航线…",
  );

test("search, Enter opens the tool; the shortcut comes back home focused", async () => {
  const { page, search } = await home();
  await searchFocused(page);
  await page.keyboard.type("瘦个身");
  assert.equal(await page.getByText("搜索结果（1）").count(), 1);
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: "PDF 压缩" }).waitFor();
  assert.equal(await search.count(), 0);

  await page.keyboard.press("Control+k");
  await searchFocused(page);
  assert.equal(await search.inputValue(), "");

  // Ctrl+digit takes the n-th openable tool of what is listed.
  await page.keyboard.type("excel");
  await page.keyboard.press("Control+2");
  await page.getByRole("heading", { name: "Excel 合并" }).waitFor();
  await page.close();
});

test("no match offers feedback; a Windows-only tool shows its placeholder", async () => {
  const { page } = await home();
  await page.keyboard.type("量子");
  await page.getByText("未找到匹配「量子」的工具或航线").waitFor();
  await page.getByRole("button", { name: "填写反馈问卷" }).waitFor();

  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: /^展开其余 \d+ 个$/ }).click();
  await page.locator('[data-tool-id="word-to-pdf"]').click();
  await page.getByRole("heading", { name: "当前系统暂不支持" }).waitFor();
  await page
    .getByText(
      "「Word 转 PDF」目前仅 Windows 可用。如需当前系统支持，欢迎通过下方告诉我们。",
    )
    .waitFor();
  // The sidebar's planned group is open while the placeholder shows.
  const entry = page.getByRole("button", { name: "Word 转 PDF" });
  assert.equal(await entry.getAttribute("aria-current"), "page");
  await page.waitForFunction(() => {
    const item = document.querySelector('.qb-sidebar [aria-current="page"]');
    const list = item?.closest(".qb-sidebar-tools")?.getBoundingClientRect();
    const r = item?.getBoundingClientRect();
    return r && list && r.top >= list.top && r.bottom <= list.bottom;
  });
  await page.getByRole("button", { name: "返回", exact: true }).click();
  await searchFocused(page);
  await page.close();
});
