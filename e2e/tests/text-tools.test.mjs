// The text tools in Chromium against the real core: a file opened through "打开 TXT", cleaned,
// undone and saved as TXT; invoice fields extracted and exported as CSV.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, pageHook as hook, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

async function openTool(page, query, heading) {
  const search = page.getByPlaceholder("搜索工具或航线…");
  await search.waitFor({ timeout: 15000 });
  await search.fill(query);
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { level: 1, name: heading }).waitFor();
}

const lastDialog = async (page, kind) =>
  (await hook(page, "state")).dialogs.filter((d) => d.kind === kind).at(-1);

test("open a Markdown file, clean, undo, save as TXT; extract invoice fields to CSV", async () => {
  const dir = join(ctx.shell.dir, "home", "texts");
  mkdirSync(dir, { recursive: true });
  const source = join(dir, "扫描结果.md");
  writeFileSync(source, "# Quillbox PDF 提文本\n\n来源: a.pdf\n页数: 1\n\n 发票  号码 \r\n\r\n中 文\t\tx\n");

  const page = await openPage(ctx.browser, ctx.shell);
  await openTool(page, "文本整理", "文本整理");
  assert.equal(await page.locator(".qb-tool-header-hint kbd").textContent(), "Ctrl K");
  const editor = page.getByRole("textbox", { name: "文本" });
  assert.equal(await editor.getAttribute("placeholder"), "粘贴或打开文本");
  const status = page.locator(".qb-text-status");
  assert.equal(
    await status.textContent(),
    "整理后结果在左侧编辑区，可复制或另存为 TXT；发票类文本可切到「发票信息提取」。",
  );

  await hook(page, "dialog-script", { answers: [source] });
  await page.getByRole("button", { name: "打开 TXT" }).click();
  await page.waitForFunction(() => document.querySelector(".qb-text-editor")?.value.includes("中 文"));
  const opened = await lastDialog(page, "open");
  assert.deepEqual(opened.filters, [{ name: "TXT", extensions: ["txt", "md"] }]);

  const original = await editor.inputValue();
  await page.getByRole("button", { name: "整理文本" }).click();
  assert.equal(await editor.inputValue(), "发票号码\n中文 x");
  assert.match(await status.textContent(), /^已整理完成，减少 \d+ 个字符 · 可复制或另存 TXT$/);
  await page.getByRole("button", { name: "撤销整理" }).click();
  assert.equal(await editor.inputValue(), original);
  assert.equal(await status.textContent(), "已撤销整理");

  await page.getByRole("button", { name: "整理文本" }).click();
  const saved = join(dir, "out", "整理后.txt");
  await hook(page, "dialog-script", { answers: [saved] });
  await page.getByRole("button", { name: "另存为 TXT" }).click();
  await page.getByText("已保存到 整理后.txt").waitFor();
  assert.equal(readFileSync(saved, "utf8"), "发票号码\n中文 x");
  const asked = await lastDialog(page, "save");
  assert.match(asked.defaultPath, /[\\/]整理后\.txt$/);
  assert.deepEqual(asked.filters, [{ name: "TXT", extensions: ["txt"] }]);

  // The other tool keeps the text; its fields go out as CSV.
  await page.getByRole("radio", { name: "发票信息提取" }).click();
  await page.getByRole("heading", { level: 1, name: "发票信息提取" }).waitFor();
  await editor.fill("发票号码：12345678\n价税合计 ￥1,130.00\n购买方\n名称：甲, 乙公司\n税号：91110000ABCDEFGH12");
  assert.equal(await page.getByText("提取结果将显示在此处").count(), 1);
  await page.getByRole("button", { name: "提取字段" }).click();
  await page.getByText("1,130.00", { exact: true }).waitFor();
  const csv = join(dir, "out", "fields.csv");
  await hook(page, "dialog-script", { answers: [csv] });
  await page.getByRole("button", { name: "导出 CSV" }).click();
  await page.getByText("已保存到 fields.csv").waitFor();
  assert.equal(
    readFileSync(csv, "utf8"),
    "发票代码,发票号码,开票日期,价税合计,税额,购买方,销售方,购方税号,销方税号\n" +
      ',12345678,,"1,130.00",,"甲, 乙公司",,91110000ABCDEFGH12,',
  );
  assert.match((await lastDialog(page, "save")).defaultPath, /[\\/]invoice-fields\.csv$/);
  await page.close();
});
