// The page's database and settings in the browser back end: the real page, the real SQL
// facility, the real file.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  openPage,
  startBrowser,
  startShell,
  tempDir,
} from "../support/harness.mjs";
import { seedOnboardedData } from "../support/shell.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser?.close());

// Runs statements on this window's own connection, the one the page itself uses.
const sql = (page, op, query, values = []) =>
  page.evaluate(
    async ({ op, query, values }) => {
      const db = await globalThis.__qb.api.Database.load("sqlite:quillbox.db");
      return db[op](query, values);
    },
    { op, query, values },
  );

const booted = (page) =>
  page.waitForSelector(".qb-workspace", { state: "attached", timeout: 10000 });

test("the main window opens quillbox.db with its schema, and a setting survives a restart", async () => {
  const dir = tempDir();
  let shell = await startShell([], { dir });
  try {
    let page = await openPage(browser, shell);
    await booted(page);
    const names = await sql(
      page,
      "select",
      "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name",
    );
    assert.deepEqual(
      names.map((r) => r.name),
      [
        "app_settings",
        "idx_files_at",
        "idx_tasks_batch",
        "idx_tasks_created",
        "idx_tasks_status",
        "idx_tool_pinned",
        "idx_tool_used",
        "recent_files",
        "tasks",
        "tool_usage",
      ],
    );
    assert.deepEqual(await sql(page, "select", "PRAGMA journal_mode"), [
      { journal_mode: "wal" },
    ]);
    assert.equal(await page.getAttribute("html", "data-ui-scale-mode"), "auto");
    assert.equal(await page.getAttribute("html", "data-ui-scale"), "100");

    // The scale keys leave text fields alone, and the home search box has the focus.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+Equal");
    await page.waitForFunction(
      () => document.documentElement.dataset.uiScale === "125",
    );
    // This back end cannot zoom a tab: the page zooms itself.
    await page.waitForFunction(() => document.documentElement.style.zoom === "1.25");
    assert.deepEqual(
      await sql(
        page,
        "select",
        "SELECT key, value FROM app_settings WHERE key LIKE 'appearance.%'",
      ),
      [{ key: "appearance.uiScale", value: "125" }],
    );
    await page.close();

    await shell.stop({ keep: true });
    shell = await startShell([], { dir });
    page = await openPage(browser, shell);
    await booted(page);
    assert.equal(await page.getAttribute("html", "data-ui-scale"), "125");
    assert.equal(
      await page.getAttribute("html", "data-ui-scale-mode"),
      "manual",
    );
    assert.equal(
      await page.getAttribute("html", "data-density"),
      "comfortable",
    );
    await page.close();
  } finally {
    await shell.stop();
  }
});

test("opening the mascot window leaves a running task alone; the main window's boot cancels it", async () => {
  const shell = await startShell();
  try {
    const main = await openPage(browser, shell);
    await booted(main);
    await sql(
      main,
      "execute",
      "INSERT INTO tasks (id, kind, title, inputs, status, created_at) VALUES ($1, 'pdf.merge', '合并', '[]', 'running', 1)",
      ["live"],
    );
    const pet = await openPage(browser, shell, "&qbwindow=pet");
    await pet.waitForFunction(
      () => document.documentElement.dataset.uiScale === "100",
    );
    assert.deepEqual(
      await sql(pet, "select", "SELECT status, finished_at FROM tasks"),
      [{ status: "running", finished_at: null }],
    );
    await pet.close();

    // A new main page is what a restart after a crash looks like to the page.
    await main.reload();
    await booted(main);
    const [row] = await sql(
      main,
      "select",
      "SELECT status, finished_at FROM tasks",
    );
    assert.equal(row.status, "canceled");
    assert.ok(row.finished_at > 1_700_000_000_000);
    await main.close();
  } finally {
    await shell.stop();
  }
});

test("a damaged quillbox.db fails the start with its error and stays untouched; 重试 recovers", async () => {
  const dir = tempDir();
  const dataDir = join(dir, "home/.local/share/com.merrowfield.quillbox");
  mkdirSync(dataDir, { recursive: true });
  const file = join(dataDir, "quillbox.db");
  const junk = randomBytes(4096);
  writeFileSync(file, junk);
  const shell = await startShell([], { dir });
  try {
    const page = await openPage(browser, shell);
    await page.waitForSelector("text=启动失败");
    assert.match(await page.textContent(".qb-boot-message"), /not a database/);
    assert.ok(readFileSync(file).equals(junk));

    rmSync(file);
    // The new database is a returning user's, so the workspace shows rather than the guide.
    seedOnboardedData(dataDir);
    await page.click("text=重试");
    await booted(page);
    assert.equal(
      (await sql(page, "select", "SELECT count(*) AS n FROM tasks"))[0].n,
      0,
    );
    await page.close();
  } finally {
    await shell.stop();
  }
});
