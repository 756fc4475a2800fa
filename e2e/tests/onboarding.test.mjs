// The welcome guide and the home tour in Chromium against the real core: a fresh profile gets
// the guide, an upgraded one (settings but no guide flag) does not.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { openPage, startBrowser } from "../support/harness.mjs";
import { startShell, tempDir } from "../support/shell.mjs";

let browser;
before(async () => {
  browser = await startBrowser({ toured: false });
});
after(async () => {
  await browser?.close();
});

async function withShell(dir, body) {
  const shell = await startShell([], { dir, onboarded: false });
  try {
    const page = await openPage(browser, shell);
    await body(page);
    await page.close();
  } finally {
    await shell.stop();
  }
}

test("a fresh profile shows the welcome guide; finishing it stores the flag", async () => {
  await withShell(tempDir(), async (page) => {
    const guide = page.getByRole("dialog", { name: "欢迎引导" });
    await guide
      .getByRole("heading", { name: "你好，我是砚帆" })
      .waitFor({ timeout: 15000 });
    assert.equal(
      await guide.getByRole("button", { name: "上一步" }).count(),
      0,
    );
    await page.keyboard.press("ArrowRight");
    await guide
      .getByRole("heading", { name: "你的文件，只属于你的电脑" })
      .waitFor();
    await page.keyboard.press("ArrowLeft");
    await guide.getByRole("heading", { name: "你好，我是砚帆" }).waitFor();
    for (let i = 0; i < 4; i++) await page.keyboard.press("Enter");
    await guide.getByText("5 / 5").waitFor();
    await guide.getByRole("button", { name: "开始使用" }).click();
    await page.getByPlaceholder("搜索工具或航线…").waitFor();
    await page.waitForFunction(
      () => globalThis.__qb.settings.get().onboarding.completed === true,
    );

    // The home tour follows on a first home; 跳过 finishes it for good.
    const tour = page.getByRole("dialog", { name: "工作台导览" });
    await tour.waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "搜工具或航线" }).waitFor();
    await page.keyboard.press("Escape");
    await page
      .getByRole("dialog", { name: "搜工具或航线" })
      .waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() =>
        localStorage.getItem("quillbox-home-guide-done-v3"),
      ),
      "1",
    );
  });
});

test("a profile with only a theme row goes straight to the workspace", async () => {
  const dir = tempDir();
  const data = join(dir, "home/.local/share/com.merrowfield.quillbox");
  mkdirSync(data, { recursive: true });
  execFileSync("sqlite3", [
    join(data, "quillbox.db"),
    `CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
     INSERT INTO app_settings VALUES ('appearance.theme', '"light"');`,
  ]);
  await withShell(dir, async (page) => {
    await page.getByPlaceholder("搜索工具或航线…").waitFor({ timeout: 15000 });
    assert.equal(
      await page.getByRole("dialog", { name: "欢迎引导" }).count(),
      0,
    );
    assert.equal(
      await page.evaluate(
        () => globalThis.__qb.settings.get().onboarding.completed,
      ),
      true,
    );
  });
});
