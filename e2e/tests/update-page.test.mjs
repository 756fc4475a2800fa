// The update as a user meets it: found on a loopback server the page's fetches are routed to,
// offered, downloaded in its own window, kept across a restart and installed through stand-ins.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import {
  buildDir,
  openPage,
  pageHook,
  startBrowser,
  startShell,
  tempDir,
} from "../support/harness.mjs";
import { shellState } from "../support/shell.mjs";

const sourceDir = join(import.meta.dirname, "../..");
const addresses = readFileSync(
  join(buildDir, "generated/common/addresses.h"),
  "utf8",
);
const bucketHost = addresses.match(
  /kTrustedHosts = \{\s*(?:"[^"]+",\s*){3}"([^"]+)"/,
)[1];
const feed = addresses.match(/kUpdateFeed = "([^"]+)"/)[1];
const apiHost = addresses.match(/kReleaseApiHost = "([^"]+)"/)[1];
const standins = join(sourceDir, "tests/update_installer/standins");

const files = tempDir("qbe2e-update-page-");
const docroot = join(files, "docroot");
const DMG = "Quillbox-1.20.0-mac-arm64.dmg";
let server;
let port;
let browser;
let offline = false;

// A disk image as the stand-in hdiutil reads it: a tar of the new bundle, padded past 5 MiB.
function makeImage(path) {
  const src = join(files, "image");
  mkdirSync(join(src, "Quillbox.app/Contents/MacOS"), { recursive: true });
  writeFileSync(
    join(src, "Quillbox.app/Contents/MacOS/quillbox"),
    "new program\n",
  );
  execFileSync("tar", ["-cf", path, "-C", src, "."]);
  truncateSync(path, 5 * 1024 * 1024 + 1000);
}

before(async () => {
  mkdirSync(docroot);
  makeImage(join(docroot, DMG));
  server = spawn(
    "/usr/bin/python3",
    [
      join(sourceDir, "tests/support/https_server.py"),
      files,
      docroot,
      bucketHost,
    ],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  port = await new Promise((resolve) =>
    server.stdout.once("data", (d) => resolve(Number(String(d).trim()))),
  );
  writeFileSync(
    join(docroot, "latest.json"),
    JSON.stringify({
      version: "v1.20.0",
      publishedAt: "2026-12-01",
      macDownloadUrl: `https://${bucketHost}:${port}/files/${DMG}`,
      macDownloadLabel: DMG,
      releaseNotes: ["新增一项"],
    }),
  );
  browser = await startBrowser({ context: { ignoreHTTPSErrors: true } });
  // The maker's feed comes from the loopback server; nothing else leaves the machine.
  await browser.context.route(
    (url) => url.protocol === "https:",
    async (route) => {
      const url = route.request().url();
      if (offline || url !== feed) return route.abort("internetdisconnected");
      const response = await route.fetch({
        url: `https://127.0.0.1:${port}/files/latest.json`,
      });
      return route.fulfill({ response });
    },
  );
});
after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(files, { recursive: true, force: true });
});

/** A shell whose update commands reach the loopback server and install into a sandbox. */
async function updateShell({ hdiutil = true, dir } = {}) {
  const box = tempDir("qbe2e-update-box-");
  const bin = join(box, "bin");
  mkdirSync(bin);
  for (const tool of [
    "codesign",
    "ditto",
    "open",
    "pgrep",
    "sleep",
    "xattr",
    ...(hdiutil ? ["hdiutil"] : []),
  ])
    execFileSync("ln", ["-s", join(standins, tool), join(bin, tool)]);
  for (const d of ["tmp", "Applications", "Volumes"]) mkdirSync(join(box, d));
  const shell = await startShell([], {
    dir,
    env: {
      PATH: `${bin}:/usr/local/bin:/usr/bin:/bin`,
      TMPDIR: join(box, "tmp"),
      QB_STANDIN_LOG: join(box, "standins.log"),
      QB_VOLROOT: join(box, "Volumes"),
      QB_FAST_SLEEP: "1",
    },
  });
  const hooks = {
    caFile: join(files, "ca.pem"),
    resolve: [`${bucketHost}:${port}:127.0.0.1`],
    applicationsRoot: join(box, "Applications"),
    volumesRoot: join(box, "Volumes"),
  };
  const log = () => {
    const p = join(
      box,
      "tmp",
      `quillbox-${process.getuid()}`,
      "quillbox-update.log",
    );
    return existsSync(p) ? readFileSync(p, "utf8") : "";
  };
  return {
    shell,
    box,
    log,
    target: join(box, "Applications/Quillbox.app"),
    async open(query = "") {
      const page = await openPage(browser, shell, query);
      await pageHook(page, "update-platform", hooks);
      return page;
    },
    async stop() {
      await shell.stop();
      rmSync(box, { recursive: true, force: true });
    },
  };
}

const workspace = (page) =>
  page.locator(".qb-sidebar").waitFor({ timeout: 30000 });
const toast = (page) => page.locator(".qb-update-toast");
const dialogsSeen = async (shell) =>
  (await shellState(shell)).dialogs.map((d) => d.message);
const updatesDir = (shell) =>
  join(shell.dir, "home/.cache/com.merrowfield.quillbox/updates");

async function waitFor(what, check, ms = 30000) {
  for (let t = 0; t < ms; t += 100) {
    const v = await check();
    if (v) return v;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test("without a network a manual check says so, and the check time is written", async () => {
  const u = await updateShell();
  offline = true;
  try {
    const page = await u.open();
    await workspace(page);
    await page.evaluate(() => globalThis.__qb.requestCheckForUpdates());
    const dialog = page.getByRole("dialog", { name: "检查更新" });
    await dialog
      .getByText("暂时拿不到版本信息，过会再试；也可去官网下")
      .waitFor();
    await dialog
      .getByText("过会再试也行；也可去官网下（当前 v1.19.0）。")
      .waitFor();
    const checked = await page.evaluate(
      () => globalThis.__qb.settings.get().update.lastCheckedAt,
    );
    assert.ok(Number.isFinite(Date.parse(checked)), checked);
  } finally {
    offline = false;
    await u.stop();
  }
});

test("an update found at start shows the toast; 现在更新 waits for running tasks", async () => {
  const u = await updateShell();
  try {
    const page = await u.open();
    await toast(page).getByText("有新版本可用").waitFor({ timeout: 30000 });
    assert.match(await toast(page).textContent(), /v1\.20\.0/);
    await page.evaluate(async () => {
      const queue = globalThis.__qb.tasks;
      queue.registerRunner("test.wait", async ({ isCanceled }) => {
        while (!isCanceled()) await new Promise((r) => setTimeout(r, 50));
        return {};
      });
      for (const n of [1, 2])
        await queue.enqueue({
          kind: "test.wait",
          title: `等待 ${n}`,
          inputs: [],
        });
    });
    await toast(page).getByRole("button", { name: "现在更新" }).click();
    await waitFor("the task notice", async () =>
      (await dialogsSeen(u.shell)).includes(
        "还有 2 个任务在跑，完成或取消后再更新，避免中断。",
      ),
    );
    const state = await shellState(u.shell);
    assert.equal(state.windows.update, undefined);
    assert.equal(state.windows.main.visible, true);
  } finally {
    await u.stop();
  }
});

test("现在更新 downloads in the update window and installs: the core ends and the new bundle is in place", async () => {
  const u = await updateShell();
  try {
    const page = await u.open();
    await toast(page)
      .getByRole("button", { name: "现在更新" })
      .click({ timeout: 30000 });
    const state = await waitFor(
      "the update window, the main one hidden",
      async () => {
        const s = await shellState(u.shell);
        return s.windows.update && !s.windows.main.visible ? s : null;
      },
    );
    assert.equal(state.windows.main.visible, false);
    assert.equal(state.windows.update.alwaysOnTop, true);
    assert.deepEqual(
      { ...state.windows.update.options, minSize: undefined },
      {
        title: "砚帆 · 更新",
        pageQuery: "?update=1",
        outsideUrl: "",
        minSize: undefined,
        resizable: false,
        decorations: true,
        transparent: false,
        focus: true,
        center: true,
      },
    );
    assert.deepEqual(state.windows.update.size, { width: 400, height: 280 });
    await openPage(browser, u.shell, "&qbwindow=update&update=1");
    assert.equal(await u.shell.exited, 0);
    await waitFor("the script's end", () => u.log().includes("[update] done"));
    assert.equal(
      readFileSync(join(u.target, "Contents/MacOS/quillbox"), "utf8"),
      "new program\n",
    );
  } finally {
    await u.stop();
  }
});

test("a download waiting for its install: 可以安装了, kept across a restart, refused without hdiutil", async () => {
  const u = await updateShell({ hdiutil: false });
  try {
    const main = await u.open();
    await toast(main).waitFor({ timeout: 30000 });
    // The hand-over as an offer that does not install at once leaves it.
    await main.evaluate((downloadUrl) => {
      const result = {
        status: "update",
        currentVersion: "1.19.0",
        latestVersion: "1.20.0",
        downloadUrl,
      };
      localStorage.setItem(
        "quillbox-update-window-payload",
        JSON.stringify({
          result,
          promptInstallWhenReady: false,
          startedAt: Date.now(),
        }),
      );
    }, `https://${bucketHost}:${port}/files/${DMG}`);
    const win = await openPage(browser, u.shell, "&qbwindow=update&update=1");
    await win
      .getByRole("heading", { name: "可以安装了 · v1.20.0" })
      .waitFor({ timeout: 30000 });
    assert.ok(existsSync(join(updatesDir(u.shell), DMG)));
    const record = JSON.parse(
      await win.evaluate(() =>
        localStorage.getItem("quillbox.update.pendingPackage"),
      ),
    );
    assert.equal(record.version, "1.20.0");
    assert.equal(record.kind, "macDmg");

    // A restart of the main page offers it again, ready.
    await main.reload();
    await main
      .locator(".qb-update-panel")
      .getByText("更新已就绪 (1.20.0)")
      .waitFor({ timeout: 30000 });
    assert.equal(await main.locator(".qb-update-toast").count(), 0);

    // Without hdiutil the install is refused before anything quits.
    await win.getByRole("button", { name: "关闭并安装" }).click();
    await win.getByRole("heading", { name: "更新遇到问题" }).waitFor();
    await win
      .getByText(
        "启动更新脚本失败: 找不到 hdiutil。可重试下载，或从官网手动安装",
      )
      .waitFor();
    assert.equal(u.shell.proc.exitCode, null);
    assert.equal((await shellState(u.shell)).exitStatus, null);

    // 取消 brings the main window back and closes this one.
    await win.getByRole("button", { name: "取消，回到砚帆" }).click();
    const state = await waitFor("the update window to go", async () => {
      const s = await shellState(u.shell);
      return s.windows.update ? null : s;
    });
    assert.equal(state.windows.main.visible, true);
  } finally {
    await u.stop();
  }
});

test("start-up forgets a package of the running version and one whose file is gone", async () => {
  const u = await updateShell();
  offline = true;
  try {
    const page = await u.open();
    await workspace(page);
    const stored = (version, installerPath) =>
      page.evaluate(
        ({ version, installerPath }) =>
          localStorage.setItem(
            "quillbox.update.pendingPackage",
            JSON.stringify({
              installerPath,
              version,
              kind: "macDmg",
              result: { status: "update", currentVersion: "1.19.0" },
            }),
          ),
        { version, installerPath },
      );
    for (const [version, path] of [
      ["1.19.0", join(updatesDir(u.shell), "Quillbox-1.19.0-mac-arm64.dmg")],
      ["1.20.0", join(updatesDir(u.shell), "Quillbox-gone.dmg")],
    ]) {
      await stored(version, path);
      await page.reload();
      await workspace(page);
      await waitFor("the record to go", () =>
        page.evaluate(
          () => localStorage.getItem("quillbox.update.pendingPackage") === null,
        ),
      );
      assert.equal(await page.locator(".qb-update-panel").count(), 0);
    }
  } finally {
    offline = false;
    await u.stop();
  }
});

test("what's new shows once after an upgrade, not after a restart, not on a first install", async () => {
  const first = await updateShell();
  offline = true;
  try {
    const page = await first.open();
    await workspace(page);
    await sleep(500);
    assert.equal(await page.getByText("本版更新", { exact: true }).count(), 0);
  } finally {
    await first.stop();
  }

  const dir = tempDir("qbe2e-upgrade-");
  const data = join(dir, "home/.local/share/com.merrowfield.quillbox");
  mkdirSync(data, { recursive: true });
  writeFileSync(
    join(data, "maintenance.json"),
    JSON.stringify({ lastAppVersion: "1.18.1" }),
  );
  let u = await updateShell({ dir });
  try {
    const page = await u.open();
    const dialog = page.getByRole("dialog", { name: "本版更新" });
    await dialog.getByText("已升到 v1.19.0").waitFor({ timeout: 30000 });
    await dialog.getByText("从 v1.18.1 过来").waitFor();
    assert.ok((await dialog.locator("li").count()) <= 4);
    await dialog.getByRole("button", { name: "知道了" }).click();
    await u.shell.stop({ keep: true });
    u = await updateShell({ dir });
    const again = await u.open();
    await workspace(again);
    await sleep(500);
    assert.equal(
      await again.getByRole("dialog", { name: "本版更新" }).count(),
      0,
    );
  } finally {
    offline = false;
    await u.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

const settingsTab = async (page, name) => {
  await page
    .locator(".qb-sidebar")
    .getByRole("button", { name: "设置" })
    .click();
  await page.getByRole("radio", { name }).click();
};

test("the settings' update parts: the about button offers the update, the help rows check and copy", async () => {
  const u = await updateShell();
  try {
    const page = await u.open();
    await browser.context.grantPermissions(
      ["clipboard-read", "clipboard-write"],
      {
        origin: u.shell.origin,
      },
    );
    await toast(page).waitFor({ timeout: 30000 });
    await toast(page).getByRole("button", { name: "稍后" }).click();
    await settingsTab(page, "常规");
    await page.getByText("上次检查 ").first().waitFor();
    assert.match(
      await page
        .locator(".qb-set-card-desc", { hasText: "上次检查" })
        .textContent(),
      /^上次检查 \d{4}\/\d{1,2}\/\d{1,2}.*\d{2}:\d{2} · 启动会静默查一下$/,
    );
    await page.getByRole("button", { name: "去更新" }).click();
    await toast(page).waitFor();

    await settingsTab(page, "帮助与支持");
    await page.getByRole("button", { name: "检查", exact: true }).click();
    const env = await waitFor("the runtime check", async () =>
      (await shellState(u.shell)).dialogs.find((d) =>
        d.message.startsWith("OCR Model:"),
      ),
    );
    assert.match(
      env.message,
      /^OCR Model: (OK|MISSING)\nLibreOffice: N\/A\nVC Runtime: N\/A\n\n.+/,
    );
    assert.equal(
      env.title,
      env.message.startsWith("OCR Model: OK") ? "运行环境正常" : "运行环境检查",
    );

    await page.getByRole("button", { name: "复制", exact: true }).click();
    const copied = await waitFor("the copy notice", async () =>
      (await shellState(u.shell)).dialogs.find((d) => d.title === "已复制"),
    );
    assert.equal(
      copied.message,
      "诊断信息已复制到剪贴板，反馈时可粘贴到问卷中。",
    );
    const pretty = readFileSync("/etc/os-release", "utf8").match(
      /^PRETTY_NAME="?([^"\n]*)"?$/m,
    )[1];
    const info = await page.evaluate(() =>
      globalThis.__qb.api.invoke("get_diagnostic_info"),
    );
    assert.equal(info.osLabel, pretty);
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      [
        "Quillbox 1.19.0",
        `Platform: ${info.platform}`,
        pretty,
        `OCR Model: ${info.ocrModel}`,
        "LibreOffice: N/A",
        "VC Runtime: N/A",
      ].join("\n\n"),
    );
  } finally {
    await u.stop();
  }
});

// 退出 in the tray menu, as the shell delivers the choice to the page.
const quitFromTray = (page) =>
  page.evaluate(() =>
    globalThis.__qb.dispatch("__qb:tray-menu", {
      trayId: "main",
      itemId: "quit",
      time: 0,
    }),
  );

async function withDownloadedPackage(u, page) {
  const dir = updatesDir(u.shell);
  mkdirSync(dir, { recursive: true });
  makeImage(join(dir, DMG));
  await page.evaluate(
    (installerPath) => {
      const result = {
        status: "update",
        currentVersion: "1.19.0",
        latestVersion: "1.20.0",
      };
      localStorage.setItem(
        "quillbox.update.pendingPackage",
        JSON.stringify({
          installerPath,
          version: "1.20.0",
          kind: "macDmg",
          result,
        }),
      );
    },
    join(dir, DMG),
  );
}

test("退出 with a downloaded package installs it on the way out", async () => {
  const u = await updateShell();
  offline = true;
  try {
    const page = await u.open();
    await workspace(page);
    await withDownloadedPackage(u, page);
    await quitFromTray(page);
    assert.equal(await u.shell.exited, 0);
    await waitFor("the script's end", () => u.log().includes("[update] done"));
    assert.equal(
      readFileSync(join(u.target, "Contents/MacOS/quillbox"), "utf8"),
      "new program\n",
    );
  } finally {
    offline = false;
    await u.stop();
  }
});

test("退出 whose install is refused still quits, and forgets the package", async () => {
  const u = await updateShell({ hdiutil: false });
  offline = true;
  try {
    const page = await u.open();
    await workspace(page);
    await withDownloadedPackage(u, page);
    await quitFromTray(page);
    assert.equal(await u.shell.exited, 0);
    assert.equal(
      await page.evaluate(() =>
        localStorage.getItem("quillbox.update.pendingPackage"),
      ),
      null,
    );
    assert.equal(u.log(), "");
  } finally {
    offline = false;
    await u.stop();
  }
});
