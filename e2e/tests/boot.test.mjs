// The main window's start in Chromium against the real core: its stages, the workspace, and the
// failure screen of a damaged database with the recovery through 重试.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startBrowser, startShell } from "../support/harness.mjs";
import { seedOnboarded } from "../support/shell.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
  // Every stage text the page shows, however briefly, in the order shown.
  await browser.context.addInitScript(() => {
    const seen = (globalThis.__qbStages = []);
    new MutationObserver(() => {
      const text = document.querySelector(".qb-boot-stage")?.textContent;
      const hint = document.querySelector(".qb-boot-hint")?.textContent;
      if (text && seen.at(-1)?.text !== text) seen.push({ text, hint });
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
});
after(() => browser?.close());

async function open(shell, beforeLoad = () => {}) {
  const page = await browser.context.newPage();
  beforeLoad(page);
  await page.goto(shell.url);
  return page;
}

const workspace = (page) =>
  page.waitForSelector(".qb-workspace", { state: "attached", timeout: 15000 });

test("the main window starts through its stages into the workspace", async () => {
  const shell = await startShell();
  try {
    const page = await open(shell);
    await workspace(page);
    const stages = await page.evaluate(() => globalThis.__qbStages);
    const texts = stages.map((s) => s.text);
    assert.equal(texts[0], "正在启动砚帆…");
    assert.equal(texts.at(-1), "加载任务记录…");
    assert.ok(texts.includes("检查运行环境…"), texts.join(" / "));
    assert.ok(stages.every((s) => s.hint === "首次启动可能需要几秒钟"));
    assert.equal(await page.locator(".qb-boot").count(), 0);
  } finally {
    await shell.stop();
  }
});

test("a damaged database shows 启动失败, and 重试 starts once the file is fixed", async () => {
  const shell = await startShell();
  try {
    mkdirSync(shell.dataDir, { recursive: true });
    const file = join(shell.dataDir, "quillbox.db");
    writeFileSync(file, "not a database at all, just text written over it. ".repeat(100));
    let failures = 0;
    const page = await open(shell, (p) =>
      p.on("console", (m) => {
        if (m.text().startsWith("[AppBootstrap] 启动失败")) failures++;
      }),
    );
    await page.getByRole("heading", { name: "启动失败" }).waitFor({ timeout: 15000 });
    assert.match(await page.locator(".qb-boot-message").textContent(), /not a database/);

    // Still damaged: 重试 fails the same way.
    await page.getByRole("button", { name: "重试" }).click();
    await page.waitForFunction(() => document.querySelector(".qb-boot-failed") !== null);
    for (let i = 0; i < 200 && failures < 2; i++) await new Promise((r) => setTimeout(r, 25));
    assert.equal(failures, 2);
    await page.getByRole("heading", { name: "启动失败" }).waitFor();

    for (const suffix of ["", "-wal", "-shm"]) rmSync(file + suffix, { force: true });
    seedOnboarded(shell.dir);
    await page.getByRole("button", { name: "重试" }).click();
    await workspace(page);
  } finally {
    await shell.stop();
  }
});
