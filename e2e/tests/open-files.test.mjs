import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { buildDir, openPage, startBrowser, startShell } from "../support/harness.mjs";
import { homeEnv, shellState } from "../support/shell.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

// A later launch of the same user's program (same home), from `cwd`, with the launcher's startup
// id variables of `ids` (none by default); resolves with its status.
function launchAgain(shell, args, cwd, ids = {}) {
  const env = homeEnv(shell.dir, { DESKTOP_STARTUP_ID: "", XDG_ACTIVATION_TOKEN: "", ...ids });
  const urlFile = join(shell.dir, `url-${Math.random()}`);
  const proc = spawn(join(buildDir, "quillbox-web"), ["--url-file", urlFile, ...args], {
    env,
    cwd,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  return new Promise((resolve) =>
    proc.on("exit", (code) => resolve({ code, stderr, startedOwnPage: existsSync(urlFile) })),
  );
}

const cliOpenPaths = (page) => page.evaluate(() => globalThis.__qb.api.invoke("get_cli_open_paths"));

test("five launches while the first starts: every file reaches its page, each launch in order", async () => {
  const shell = await startShell(["/docs/a.pdf", "b.md", "notes.txt", "-v"]);
  try {
    const work = join(shell.dir, "work");
    mkdirSync(work);
    const launches = await Promise.all(
      [0, 1, 2, 3, 4].map((i) => launchAgain(shell, [`x${i}.png`, "-psn_0_1", `/abs/y${i}.xlsx`], work)),
    );
    for (const l of launches) {
      assert.equal(l.code, 0, l.stderr);
      assert.equal(l.startedOwnPage, false);
    }
    const page = await openPage(browser, shell);
    const paths = await cliOpenPaths(page);
    assert.deepEqual(paths.slice(0, 2), ["/docs/a.pdf", "b.md"]);
    const handed = paths.slice(2);
    assert.equal(handed.length, 10);
    for (let i = 0; i < 5; i++) {
      const x = handed.indexOf(join(work, `x${i}.png`));
      const y = handed.indexOf(`/abs/y${i}.xlsx`);
      assert.ok(x >= 0 && y === x + 1, JSON.stringify(handed));
    }
    // Asked again: the start arguments only, the queue was emptied.
    assert.deepEqual(await cliOpenPaths(page), ["/docs/a.pdf", "b.md"]);
    await page.close();
  } finally {
    await shell.stop();
  }
});

test("a later launch brings the main window forward and its files arrive as an event", async () => {
  const shell = await startShell(["--tray"]);
  try {
    const page = await openPage(browser, shell);
    await page.evaluate(() => {
      globalThis.opened = [];
      return globalThis.__qb.api.listen("app-open-files", (e) => globalThis.opened.push(e.payload));
    });
    assert.deepEqual(await cliOpenPaths(page), []);
    assert.equal((await shellState(shell)).windows.main.visible, false);

    // The launcher's startup id goes along, so the desktop raises the window; a Wayland token first.
    const bare = await launchAgain(shell, [], shell.dir, { DESKTOP_STARTUP_ID: "launcher-1_TIME42" });
    assert.equal(bare.code, 0);
    // The launch ends once its hand-over arrived, a moment before the window is brought forward.
    let main = (await shellState(shell)).windows.main;
    for (let i = 0; i < 100 && main.presented === 0; i++) {
      await sleep(20);
      main = (await shellState(shell)).windows.main;
    }
    assert.equal(main.startupId, "launcher-1_TIME42");
    const two = await launchAgain(shell, ["./report.pdf", "--flag", "/tmp/y.md"], shell.dir, {
      DESKTOP_STARTUP_ID: "launcher-2_TIME43",
      XDG_ACTIVATION_TOKEN: "token-2",
    });
    assert.equal(two.code, 0);
    await page.waitForFunction(() => globalThis.opened.length >= 1);
    await sleep(200);
    assert.deepEqual(await page.evaluate(() => globalThis.opened), [
      [`${shell.dir}/./report.pdf`, "/tmp/y.md"],
    ]);
    main = (await shellState(shell)).windows.main;
    assert.equal(main.visible, true);
    assert.equal(main.inTaskBar, true);
    assert.equal(main.presented, 2);
    assert.equal(main.startupId, "token-2");
    // Once the page asked, nothing more is queued for it.
    assert.deepEqual(await cliOpenPaths(page), []);
    await page.close();
  } finally {
    await shell.stop();
  }
});

test("after the first instance is killed, the next launch starts as the first", async () => {
  const shell = await startShell([]);
  shell.proc.kill("SIGKILL");
  await shell.exited;
  const env = homeEnv(shell.dir);
  const urlFile = join(shell.dir, "url-next");
  const next = spawn(join(buildDir, "quillbox-web"), ["--url-file", urlFile, "c.pdf"], { env, stdio: "ignore" });
  try {
    for (let i = 0; i < 200 && !existsSync(urlFile); i++) await sleep(25);
    assert.ok(existsSync(urlFile), "the new launch did not start its own page");
    assert.match(readFileSync(urlFile, "utf8"), /^QB_WEB_URL=/);
  } finally {
    next.kill("SIGKILL");
    await shell.stop();
  }
});
