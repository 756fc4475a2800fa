// The settings view in Chromium against the real core: a focus request lands on its section,
// controls write their settings, and 恢复全部设置 restores the defaults and what they drive.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  openPage,
  pageHook,
  sharedShellAndBrowser,
} from "../support/harness.mjs";
import { shellState, startShell } from "../support/shell.mjs";

const ctx = sharedShellAndBrowser();

async function home() {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.getByPlaceholder("搜索工具或航线…").waitFor({ timeout: 15000 });
  return page;
}

const setting = (page, path) =>
  page.evaluate(
    (p) => p.split(".").reduce((o, k) => o[k], globalThis.__qb.settings.get()),
    path,
  );

test("a focus request opens 工作方式 and lands on 自动文件夹", async () => {
  const page = await home();
  await page.evaluate(() =>
    globalThis.__qb.openSettings({ focus: "folder-watch" }),
  );
  await page.getByRole("heading", { name: "设置", exact: true }).waitFor();
  await page.waitForFunction(
    () => document.activeElement?.id === "folder-watch",
  );
  // The smooth scroll ends with the section at the top of the scrolling column.
  await page.waitForFunction(() => {
    const top = document
      .getElementById("folder-watch")
      .getBoundingClientRect().top;
    const body = document
      .querySelector(".qb-settings-body")
      .getBoundingClientRect();
    return Math.abs(top - body.top) < 40;
  });

  // Asked again while open: to the extensions.
  await page.evaluate(() =>
    globalThis.__qb.openSettings({ focus: "extensions" }),
  );
  await page.waitForFunction(() => document.activeElement?.id === "extensions");

  await page.keyboard.press("Escape");
  await page.getByPlaceholder("搜索工具或航线…").waitFor();
  await page.close();
});

test("the key recorder stores a new key; naming previews follow the fields", async () => {
  const page = await home();
  await page.evaluate(() =>
    globalThis.__qb.openSettings({ focus: "folder-watch" }),
  );
  // The section takes the focus a moment after opening; a recording begun before would end then.
  await page.waitForFunction(
    () => document.activeElement?.id === "folder-watch",
  );
  const key = page.getByRole("button", { name: "全局搜索" });
  await key.click();
  assert.equal(await key.textContent(), "按下按键…");
  await page.keyboard.press("Shift");
  await page.keyboard.press("Shift+J");
  await page.waitForFunction(
    () => globalThis.__qb.settings.get().behavior.searchShortcutKey === "j",
  );
  assert.equal(await key.textContent(), "Ctrl J");

  await key.click();
  await page.keyboard.press("Backspace");
  await page.waitForFunction(
    () => globalThis.__qb.settings.get().behavior.searchShortcut === false,
  );
  assert.equal(await key.textContent(), "已关闭");
  // Escape while recording cancels and does not leave the settings.
  await key.click();
  await page.keyboard.press("Escape");
  assert.equal(await key.textContent(), "Ctrl J");
  assert.equal(await setting(page, "behavior.searchShortcut"), true);

  const suffix = page.getByRole("textbox", { name: "PDF 压缩后缀" });
  await suffix.fill("-小");
  await page.getByText("预览：report-小.pdf").waitFor();
  await page.getByText("修改后立即自动保存 · 已保存").waitFor();
  assert.equal(await setting(page, "output.compressSuffix"), "-小");
  await page.close();
});

test("恢复全部设置 restores the defaults and what they drive: the search key, the login item, the queue", async () => {
  // A shell of its own: the shortcut registered by an earlier page of the shared one goes with it.
  const shell = await startShell();
  const page = await openPage(ctx.browser, shell);
  await page.getByPlaceholder("搜索工具或航线…").waitFor({ timeout: 15000 });
  const entry = join(
    shell.dir,
    "home/.config/autostart/com.merrowfield.quillbox.desktop",
  );
  await page.evaluate(async () => {
    const s = globalThis.__qb.settings;
    await s.setPath("behavior.taskConcurrency", 4);
    await s.setPath("appearance.theme", "light");
  });
  await page.evaluate(() =>
    globalThis.__qb.openSettings({ focus: "folder-watch" }),
  );
  await page.waitForFunction(
    () => document.activeElement?.id === "folder-watch",
  );
  await page.getByRole("button", { name: "全局搜索" }).click();
  await page.keyboard.press("j");
  await page.getByRole("switch", { name: "登录时启动砚帆" }).click();
  await page.waitForFunction(
    () => globalThis.__qb.settings.get().behavior.launchAtLogin,
  );
  assert.ok(existsSync(entry), "login item written");
  assert.deepEqual(Object.keys((await shellState(shell)).shortcuts), [
    "CommandOrControl+j",
  ]);
  await page.waitForFunction(
    () => globalThis.__qb.tasks.getConcurrency() === 4,
  );

  await page.getByRole("radio", { name: "高级" }).click();
  await pageHook(page, "dialog-script", { answers: [true] });
  await page.getByRole("button", { name: "重置", exact: true }).click();
  await page.waitForFunction(() => {
    const s = globalThis.__qb.settings.get();
    return s.behavior.searchShortcutKey === "k" && !s.behavior.launchAtLogin;
  });
  assert.equal(await setting(page, "appearance.theme"), "dark");
  assert.equal(await setting(page, "onboarding.completed"), true);
  await page.waitForFunction(
    () => globalThis.__qb.tasks.getConcurrency() === 2,
  );
  // The closing word comes once every reset has been applied.
  const told = (st) =>
    st.dialogs.some(
      (d) => d.message === "已全部恢复为默认设置。" && d.title === "设置",
    );
  let state = await shellState(shell);
  for (let i = 0; !told(state) && i < 100; i++) {
    await new Promise((r) => setTimeout(r, 100));
    state = await shellState(shell);
  }
  assert.ok(told(state), "the reset is told");
  assert.deepEqual(Object.keys(state.shortcuts), ["CommandOrControl+k"]);
  assert.equal(existsSync(entry), false, "login item removed");
  const asked = state.dialogs.find((d) => d.title === "恢复全部默认设置");
  assert.match(asked.message, /任务历史、最近记录和已完成的欢迎引导会保留/);
  await page.close();
  await shell.stop();
});
