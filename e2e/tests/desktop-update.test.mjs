// The update in the desktop program under Xvfb: what's new after an upgrade, the toast, the
// update window with its failed download, and a downloaded package offered again after a restart.
import assert from "node:assert/strict";
import { mkdirSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  followSteps,
  PAGE_HELPERS,
  pageScript,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";
import { tempDir } from "../support/shell.mjs";

// QB_SHOTS=folder keeps photographs of each step.
const shots = process.env.QB_SHOTS;
const dataDir = (dir) =>
  join(dir, "home/.local/share/com.merrowfield.quillbox");

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

// The same script runs in every window: the update window reports its phase and never ends, so
// the main window's result is the run's.
const inUpdateWindow = `
  if (globalThis.__QB_WINDOW__ === "update") {
    const heading = await until("update heading", () => document.querySelector(".qb-update-window-title"), 60000);
    await until("download over", () => !heading.textContent.startsWith("正在下载"), 60000);
    console.log("[qb-step] update-window");
    console.log("[qb-update] " + JSON.stringify(document.querySelector(".qb-update-window").innerText));
    await new Promise(() => {});
  }
`;

test("what's new after an upgrade, the toast, and the update window's failed download", async () => {
  const dir = tempDir("qbgtk-update-");
  mkdirSync(dataDir(dir), { recursive: true });
  writeFileSync(
    join(dataDir(dir), "maintenance.json"),
    JSON.stringify({ lastAppVersion: "1.18.1" }),
  );
  const app = startDesktop(x.display, [], {
    dir,
    script: () =>
      pageScript(`async () => {
        ${PAGE_HELPERS}
        ${inUpdateWindow}
        const step = (name) => console.log("[qb-step] " + name);
        const heading = await until("what's new", () => byText("h2", "已升到 v1.19.0"));
        const whatsNew = heading.closest("[role=dialog]").innerText;
        step("whats-new");
        await sleep(5500);
        byText("button", "知道了").click();
        // The maker's feed answers with a newer version.
        const real = window.fetch;
        window.fetch = (input, init) =>
          String(input).endsWith("/latest.json")
            ? Promise.resolve(new Response(JSON.stringify({ version: "1.20.0" })))
            : real(input, init);
        globalThis.__qb.requestCheckForUpdates();
        const toast = await until("toast", () => document.querySelector(".qb-update-toast"));
        const toastText = toast.innerText;
        step("toast");
        await sleep(5500);
        byText("button", "现在更新").click();
        await sleep(25000);
        return { whatsNew, toastText };
      }`),
  });
  try {
    const r = await followSteps(app, x.display, shots, 120000, 4000);
    assert.equal(r.error, undefined, r.error);
    assert.match(r.whatsNew, /已升到 v1\.19\.0/);
    assert.match(r.whatsNew, /从 v1\.18\.1 过来/);
    assert.match(r.toastText, /有新版本可用 v1\.20\.0/);
    const window = JSON.parse(app.output().match(/\[qb-update\] (.*)/)[1]);
    assert.match(window, /更新遇到问题/);
    assert.match(window, /可重试下载，或从官网手动安装/);
    assert.equal(app.proc.exitCode, null);
  } finally {
    await app.stop();
  }
});

test("a downloaded package is offered as ready after a restart", async () => {
  const dir = tempDir("qbgtk-update-");
  const updates = join(dir, "home/.cache/com.merrowfield.quillbox/updates");
  mkdirSync(updates, { recursive: true });
  const dmg = join(updates, "Quillbox-1.20.0-mac-arm64.dmg");
  writeFileSync(dmg, "");
  truncateSync(dmg, 5 * 1024 * 1024 + 1000);
  const record = {
    installerPath: dmg,
    version: "1.20.0",
    kind: "macDmg",
    result: {
      status: "update",
      currentVersion: "1.19.0",
      latestVersion: "1.20.0",
    },
  };
  const first = startDesktop(x.display, [], {
    dir,
    script: () =>
      pageScript(`async () => {
        localStorage.setItem("quillbox.update.pendingPackage", ${JSON.stringify(JSON.stringify(record))});
        return { stored: true };
      }`),
  });
  assert.deepEqual(await followSteps(first, x.display, undefined, 60000), {
    stored: true,
  });
  await first.stop({ keep: true });

  const again = startDesktop(x.display, [], {
    dir,
    script: () =>
      pageScript(`async () => {
        ${PAGE_HELPERS}
        const panel = await until("panel", () => document.querySelector(".qb-update-panel"));
        console.log("[qb-step] panel-ready");
        await sleep(12000);
        const panelText = panel.innerText;
        byText(".qb-sidebar button", "设置").click();
        const card = await until("update card", () => byText(".qb-set-card-title", "更新"));
        card.scrollIntoView();
        console.log("[qb-step] settings-update");
        await sleep(8000);
        byText("[role=radio]", "帮助与支持").click();
        await until("help rows", () => byText(".qb-set-row-label", "诊断信息"));
        console.log("[qb-step] settings-support");
        await sleep(8000);
        return { panel: panelText, card: card.closest(".qb-set-card").innerText };
      }`),
  });
  try {
    const r = await followSteps(again, x.display, shots, 90000, 5000);
    assert.match(r.panel, /更新已就绪 \(1\.20\.0\)/);
    assert.match(r.panel, /可以安装了/);
    assert.match(r.card, /上次检查 .* · 启动会静默查一下/);
    assert.match(r.card, /有新版时自动下载/);
  } finally {
    await again.stop();
  }
});
