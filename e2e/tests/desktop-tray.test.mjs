// The tray, the close button, the global shortcut and the exit in the desktop program under Xvfb
// with a window manager. The tray talks to a stand-in StatusNotifier host on a private D-Bus bus;
// keys come from xdotool. With QB_SHOTS set, the screens along the way are photographed there.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import { PAGE_HELPERS, screenshot, startDesktop, startXvfb, visibleWindows } from "../support/desktop.mjs";
import { buildDir, TOURS_DONE } from "../support/shell.mjs";

const shots = process.env.QB_SHOTS;
const watcherScript = fileURLToPath(new URL("../support/sni_watcher.py", import.meta.url));

let x;
let wm;
before(async () => {
  x = await startXvfb();
  wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: x.display }, stdio: "ignore" });
  await sleep(500);
});
after(async () => {
  wm?.kill();
  await x?.stop();
});

const onDisplay = () => ({ ...process.env, DISPLAY: x.display });
const xdo = (...args) => execFileSync("xdotool", args, { env: onDisplay() });
/** The mapped windows of that title; null while there is none. */
const shownWindows = (title) => {
  const found = visibleWindows(x.display, title);
  return found.length > 0 ? found : null;
};

async function until(what, check, ms = 20000) {
  for (let waited = 0; waited < ms; waited += 50) {
    const v = check();
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`timed out: ${what}`);
}

/** A private session bus; resolves with {address, stop()}. */
async function startBus() {
  const proc = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    proc.on("exit", (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
  return { address, stop: () => proc.kill() };
}

/** The stand-in tray host: its reports as parsed lines, and commands to click entries. */
async function startWatcher(address) {
  const proc = spawn("/usr/bin/python3", [watcherScript], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  let buffer = "";
  proc.stdout.on("data", (d) => {
    buffer += d;
    for (let i; (i = buffer.indexOf("\n")) >= 0; buffer = buffer.slice(i + 1))
      lines.push(JSON.parse(buffer.slice(0, i)));
  });
  await until("the tray host", () => lines.some((l) => l.ready));
  return {
    lines,
    /** The latest item report that satisfies `check`. */
    report: (what, check, ms) => until(what, () => lines.filter((l) => l.menu).findLast(check), ms),
    send: (command) => proc.stdin.write(`${command}\n`),
    stop: () => proc.kill(),
  };
}

// A dbusmenu label as a host shows it: "__" is one underscore, a lone "_" marks the access key.
const shown = (raw) => raw.replace(/__|_/g, (m) => (m === "__" ? "_" : ""));

const toured = `try { for (const k of ${JSON.stringify(TOURS_DONE)}) localStorage.setItem(k, "1"); } catch {}`;
// Page scripts run in every app window; these act in the main window only.
const mainScript = (body) => () => `${toured}
${PAGE_HELPERS}
(async () => {
  while (!globalThis.__qb?.api) await sleep(20);
  if (globalThis.__qb.api.currentWindowLabel !== "main") return;
  try { ${body} } catch (e) { console.log("[qb-step] error " + String(e && e.message || e)); }
})();`;

test("the tray lists a running task and carries out its entries: a hidden window's cancel asks, 退出 quits with a pet window open", async () => {
  const bus = await startBus();
  const watcher = await startWatcher(bus.address);
  const app = startDesktop(x.display, [], {
    env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
    script: mainScript(`
      const { api, tasks } = globalThis.__qb;
      await until("the workspace", () => tasks?.isReady?.() && document.querySelector(".qb-home-search input"), 90000);
      tasks.registerRunner("test.hold", () => new Promise(() => {}));
      await tasks.enqueue({ kind: "test.hold", title: "scan_01", inputs: ["/in/scan_01.png"] });
      await api.windows.createWindow("pet", { url: "/?pet=1", title: "pet-test", width: 280, height: 236, skipTaskbar: true, focus: false });
      await api.windows.getCurrentWindow().hide();
      // The quit-time install fails: 退出 still quits.
      globalThis.__qb.seams.schedulePendingUpdateInstall = async () => { throw new Error("安装包已损坏"); };
      console.log("[qb-step] ready");
    `),
  });
  try {
    // The menu and the title reach the watcher as separate signals: wait until both say running.
    const item = await watcher.report(
      "the task line",
      (r) => r.label === "1" && r.menu[0]?.label?.startsWith("进行中") && r.title?.includes("进行中"),
      60000,
    );
    assert.equal(item.id, "com.merrowfield.quillbox-main");
    assert.equal(item.iconName, "com.merrowfield.quillbox");
    assert.equal(item.status, "Active");
    assert.equal(item.title, "砚帆 Quillbox — 1 个进行中 · 左键显示");
    assert.deepEqual(
      item.menu.map((m) => (m.separator ? "—" : shown(m.label))),
      [
        "进行中 · scan_01",
        "  取消此任务",
        "—",
        "打开砚帆",
        "打开工作台",
        "打开任务",
        "打开航线",
        "—",
        "自动文件夹 · 去设置",
        "—",
        "PDF 压缩",
        "PDF 合并",
        "图片 OCR",
        "—",
        "访问官网",
        "意见反馈",
        "—",
        "退出",
      ],
    );

    await app.waitFor(/\[qb-step\] ready/, 60000);
    await until("the main window hidden", () => visibleWindows(x.display, "砚帆").length === 0);

    // Cancelling from the tray while the window is hidden asks where the user can see it.
    watcher.send("click   取消此任务");
    const [confirm] = await until("the confirmation", () => shownWindows("取消任务"));
    await sleep(1500);
    screenshot(x.display, shots, "tray-cancel-confirm-hidden-main");
    xdo("windowactivate", "--sync", confirm, "key", "Escape");
    await until("the confirmation gone", () => visibleWindows(x.display, "取消任务").length === 0);
    assert.equal((await watcher.report("still listed", (r) => r.label === "1")).menu[0].label, "进行中 · scan__01");

    // A middle click on the icon brings the window back.
    watcher.send("middle");
    await until("the main window shown", () => visibleWindows(x.display, "砚帆").length === 1);
    await sleep(5000);
    screenshot(x.display, shots, "tray-shown-by-middle-click");

    watcher.send("click 访问官网");
    const opened = join(app.dir, "opened.txt");
    const site = await until("the web site opened", () => existsSync(opened) && readFileSync(opened, "utf8").trim());
    assert.match(site, /^https:\/\/[^/\s]+/);

    assert.equal(visibleWindows(x.display, "pet-test").length, 1, "the pet window keeps the process alive");
    watcher.send("click 退出");
    const t0 = Date.now();
    const code = await Promise.race([app.exited, sleep(2000).then(() => "still running")]);
    assert.equal(code, 0, app.output());
    assert.ok(Date.now() - t0 < 2000);
    assert.match(app.output(), /\[exit\] 退出时安装更新失败/);
  } finally {
    await app.stop();
    watcher.stop();
    bus.stop();
  }
});

test("global shortcuts: a press reaches the page with its time, none after unregistering; a key another program holds is refused; no tray host is no error", async () => {
  const grab = spawn(join(buildDir, "qb_grab_key"), ["l"], { env: onDisplay(), stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((r) => grab.stdout.once("data", r));
  const bus = await startBus();
  const app = startDesktop(x.display, [], {
    env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
    script: mainScript(`
      const { shortcut, tray } = globalThis.__qb.api;
      await tray.ensure({ id: "probe", tooltip: "t", title: "", menu: [{ id: "a", label: "a_b" }] });
      let refused = null;
      try { await shortcut.register("CommandOrControl+l"); } catch (e) { refused = String(e); }
      let presses = 0;
      await shortcut.onPressed((p) => {
        if (p.accelerator !== "CommandOrControl+j") return;
        presses++;
        console.log("[qb-key] " + JSON.stringify(p));
      });
      await shortcut.register("CommandOrControl+j");
      console.log("[qb-step] registered " + JSON.stringify({ refused, held: await shortcut.isRegistered("CommandOrControl+l") }));
      await until("a press", () => presses === 1, 60000);
      await shortcut.unregister("CommandOrControl+j");
      console.log("[qb-step] unregistered " + JSON.stringify({ registered: await shortcut.isRegistered("CommandOrControl+j") }));
    `),
  });
  try {
    const registered = JSON.parse((await app.waitFor(/\[qb-step\] registered (.*)/, 60000))[1]);
    assert.match(registered.refused, /CommandOrControl\+l/);
    assert.equal(registered.held, false);
    xdo("key", "ctrl+j");
    const press = JSON.parse((await app.waitFor(/\[qb-key\] (.*)/, 10000))[1]);
    assert.ok(press.time > 0, "the key event's time comes along");
    assert.deepEqual(JSON.parse((await app.waitFor(/\[qb-step\] unregistered (.*)/))[1]), { registered: false });
    xdo("key", "ctrl+j");
    await sleep(1000);
    assert.equal(app.output().match(/\[qb-key\]/g).length, 1);
    assert.equal(app.proc.exitCode, null);
  } finally {
    await app.stop();
    grab.stdin.end();
    bus.stop();
  }
});

test("the close button: asks, hides to the tray out of the task bar, Ctrl+K brings the search back, a remembered exit quits unasked", async () => {
  const closing = mainScript(`
    await until("the workspace", () => document.querySelector(".qb-home-search input"), 90000);
    console.log("[qb-step] ready");
    let dialog = await until("the close dialog", () => document.querySelector(".qb-close-dialog"), 60000);
    console.log("[qb-step] close-dialog");
    await sleep(4000);
    dialog.querySelector("input[type=checkbox]").click();
    byText("button", "确定").click();
    const shellState = async () => (await (await fetch("/__qb/test/state", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })).json()).windows.main;
    let main = await shellState();
    for (let t = 0; (main.visible || main.inTaskBar) && t < 30000; t += 100) {
      await sleep(100);
      main = await shellState();
    }
    console.log("[qb-step] minimized " + JSON.stringify(main));
    await until("the search focused", () => document.hasFocus() && document.activeElement === document.querySelector(".qb-home-search input"), 60000);
    console.log("[qb-step] search-focused");
    dialog = await until("the close dialog again", () => document.querySelector(".qb-close-dialog"), 60000);
    byText("[role=radio], button", "退出程序").click();
    await sleep(3000);
    console.log("[qb-step] exit-chosen");
    byText("button", "确定").click();
  `);
  const first = startDesktop(x.display, [], { script: closing });
  let second;
  try {
    await first.waitFor(/\[qb-step\] ready/, 120000);
    const [win] = await until("the main window", () => shownWindows("砚帆"));
    execFileSync("wmctrl", ["-c", "砚帆"], { env: onDisplay() });
    await first.waitFor(/\[qb-step\] close-dialog/, 30000);
    assert.equal(visibleWindows(x.display, "砚帆").length, 1, "the window stays while the page asks");
    await sleep(3000);
    screenshot(x.display, shots, "close-dialog");

    // Withdrawn, the window carries no _NET_WM_STATE (the window manager drops it): the task-bar
    // hint is read from the shell instead.
    const hidden = JSON.parse((await first.waitFor(/\[qb-step\] minimized (.*)/))[1]);
    assert.deepEqual([hidden.visible, hidden.inTaskBar], [false, false]);
    await until("the window unmapped", () => visibleWindows(x.display, "砚帆").length === 0);
    const info = execFileSync("xwininfo", ["-id", win], { env: onDisplay() }).toString();
    assert.match(info, /Map State: IsUnMapped/);

    xdo("key", "ctrl+k");
    await first.waitFor(/\[qb-step\] search-focused/, 30000);
    assert.equal(visibleWindows(x.display, "砚帆").length, 1);
    await sleep(1500);
    screenshot(x.display, shots, "ctrl-k-search-focused");

    // The checkbox was cleared: the next close asks again. This time 退出程序, remembered.
    execFileSync("wmctrl", ["-c", "砚帆"], { env: onDisplay() });
    await first.waitFor(/\[qb-step\] exit-chosen/, 30000);
    screenshot(x.display, shots, "close-dialog-exit-chosen");
    assert.equal(await Promise.race([first.exited, sleep(10000).then(() => "still running")]), 0);

    second = startDesktop(x.display, [], {
      dir: first.dir,
      script: mainScript(`
        await until("the workspace", () => document.querySelector(".qb-home-search input"), 90000);
        console.log("[qb-step] ready");
        await until("a close dialog", () => document.querySelector(".qb-close-dialog"), 60000);
        console.log("[qb-step] asked");
      `),
    });
    await second.waitFor(/\[qb-step\] ready/, 120000);
    await until("the main window", () => visibleWindows(x.display, "砚帆").length === 1);
    execFileSync("wmctrl", ["-c", "砚帆"], { env: onDisplay() });
    assert.equal(await Promise.race([second.exited, sleep(10000).then(() => "still running")]), 0);
    assert.doesNotMatch(second.output(), /\[qb-step\] asked/);
  } finally {
    await second?.stop();
    await first.stop();
  }
});
