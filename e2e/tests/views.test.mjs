// The task list and the recents view in Chromium against the real core, with a slow stand-in
// runner for image compression so batches can be watched while they run.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

function pictures(dir, names) {
  mkdirSync(dir, { recursive: true });
  return names.map((name) => {
    const path = join(dir, name);
    execFileSync("convert", ["-size", "64x48", "gradient:gold-purple", path]);
    return path;
  });
}

// Progresses slowly until the page sets `__e2e.release`; a title with "坏" fails on its first run.
async function installSlowRunner(page) {
  await page.evaluate(async () => {
    for (let i = 0; i < 400 && !globalThis.__qb.tasks?.isReady(); i++)
      await new Promise((r) => setTimeout(r, 25));
    const e2e = (globalThis.__e2e = { release: false, failed: new Set() });
    globalThis.__qb.tasks.registerRunner("image.compress", async (ctx) => {
      for (let p = 10; !e2e.release; p = Math.min(p + 10, 80)) {
        if (ctx.isCanceled()) return undefined;
        ctx.onProgress(p, "压缩中…");
        await new Promise((r) => setTimeout(r, 100));
      }
      const { id, title, inputs, params } = ctx.task;
      if (title.includes("坏") && !e2e.failed.has(id)) {
        e2e.failed.add(id);
        throw new Error("写入失败：磁盘已满");
      }
      return {
        output: params.outputPath,
        paramsPatch: {
          compressBefore: 4096,
          compressAfter: 1024,
          compressLevel: "standard",
        },
      };
    });
  });
}

test("a five-image batch: one active row, one history group; search and retry", async () => {
  const dir = join(ctx.shell.dir, "batch");
  const inputs = pictures(dir, ["1.png", "2.png", "坏.png", "4.png", "5.png"]);
  const outputs = pictures(
    join(dir, "out"),
    inputs.map((_, i) => `${i}-小.png`),
  );
  const page = await openPage(ctx.browser, ctx.shell);
  await installSlowRunner(page);
  await page.getByRole("button", { name: "任务记录" }).click();
  await page.getByText("暂无进行中的任务").waitFor();

  await page.evaluate(
    ({ inputs, outputs }) =>
      globalThis.__qb.tasks.enqueueMany(
        inputs.map((path, i) => ({
          kind: "image.compress",
          title: `图片压缩 · ${path.split("/").pop()}`,
          inputs: [path],
          params: { outputPath: outputs[i] },
        })),
      ),
    { inputs, outputs },
  );
  const batchRow = page.getByRole("button", {
    name: /^批量 · 图片压缩（5 份）/,
  });
  await batchRow.waitFor();
  assert.equal(await page.locator(".qb-tasks-list .qb-task-row").count(), 1);
  // The bar shows the mean of the five: two running at up to 80 %, three waiting at 0.
  await page.waitForFunction(() => {
    const bar = document.querySelector('.qb-tasks-list [role="progressbar"]');
    const v = Number(bar?.getAttribute("aria-valuenow"));
    return v > 0 && v <= 32;
  });
  await batchRow.click();
  await page.getByText(/ · 同批 5 份$/).waitFor();

  await page.evaluate(() => (globalThis.__e2e.release = true));
  await page.getByText("暂无进行中的任务").waitFor({ timeout: 30_000 });
  await page.getByRole("tab", { name: /^历史/ }).click();
  await page.getByText("批量提交 · 5 份 · 图片压缩").waitFor();
  assert.equal(await page.locator(".qb-task-group").count(), 1);
  assert.equal(await page.locator(".qb-task-group .qb-task-row").count(), 5);
  assert.equal(
    await page
      .locator(".qb-tasks-list")
      .getByText("4.0 KB → 1.0 KB（减小 75%）")
      .count(),
    4,
  );

  await page.getByPlaceholder("搜索任务、文件名或错误…").fill("磁盘已满");
  const failedRow = page.locator(".qb-tasks-list .qb-task-row");
  assert.equal(await failedRow.count(), 1);
  await failedRow.getByText("写入失败：磁盘已满").waitFor();
  await failedRow.getByRole("button", { name: "重试" }).click();
  // Retried, it runs again and this time succeeds: the search no longer finds an error.
  await page.getByText("没有匹配的任务").waitFor({ timeout: 30_000 });
  const statuses = await page.evaluate(() =>
    globalThis.__qb.tasks.getTasks().map((t) => t.status),
  );
  assert.deepEqual(statuses, ["done", "done", "done", "done", "done"]);
  // Each finished task leaves its input and its output among the recent files.
  await page.getByRole("button", { name: "常用记录" }).click();
  await page.getByText("常用工具与处理过的文件 · 工具 0 · 文件 10").waitFor();
  await page.close();
});

test("recents: files of finished tasks, search, pin, and clearing keeps the pinned tool", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  // Two tools used from home, one of them pinned.
  for (const name of ["PDF 合并", "Excel 合并"]) {
    await page.getByPlaceholder("搜索工具或航线…").fill(name);
    await page.locator(`.qb-tool-card:has-text("${name}")`).first().click();
    await page.getByRole("heading", { name }).waitFor();
    await page.keyboard.press("Control+k");
  }
  await page.getByRole("button", { name: "常用记录" }).click();
  await page
    .getByText(/^常用工具与处理过的文件 · 工具 2 · 文件 \d+$/)
    .waitFor();
  // The first test's batch left its inputs and outputs here.
  const files = page.locator("[data-file-id]");
  assert.equal(await files.count(), 10);
  await page.locator('[data-tool-id="pdf-merge"]').hover();
  await page
    .locator('[data-tool-id="pdf-merge"]')
    .getByLabel("固定到顶部")
    .click();
  await page.getByRole("tab", { name: "已固定" }).click();
  assert.equal(await page.locator("[data-tool-id]").count(), 1);

  await page.getByRole("tab", { name: "全部" }).click();
  await page.getByPlaceholder("搜索工具名、文件名或路径…").fill("坏");
  assert.equal(await files.count(), 1);
  await page.getByPlaceholder("搜索工具名、文件名或路径…").fill("");

  await page.getByRole("button", { name: "清空（保留固定）" }).click();
  await page.getByText("常用工具与处理过的文件 · 工具 1 · 文件 0").waitFor();
  assert.deepEqual(
    await page
      .locator("[data-tool-id]")
      .evaluateAll((els) => els.map((e) => e.dataset.toolId)),
    ["pdf-merge"],
  );
  await page.close();
});
