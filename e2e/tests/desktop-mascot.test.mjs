// 阿帆 in the desktop program under Xvfb: the figure in the main window, its reaction to a
// finished task, and the desktop mascot's own window.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  followSteps,
  PAGE_HELPERS,
  pageScript,
  screenshot,
  startDesktop,
  startXvfb,
  visibleWindows,
} from "../support/desktop.mjs";

// QB_SHOTS=folder keeps photographs of each step.
const shots = process.env.QB_SHOTS;

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

test("the figure in the window, light and dark, and its word on a finished task", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      execFileSync("convert", [
        "-size",
        "320x240",
        "gradient:#7c3aed-#facc15",
        join(dir, "a.png"),
      ]);
      return pageScript(`async () => {
        ${PAGE_HELPERS}
        const step = (name) => console.log("[qb-step] " + name);
        await until("settings", () => globalThis.__qb.settings?.isReady() && globalThis.__qb.tasks?.isReady());
        const settings = globalThis.__qb.settings;
        await settings.setPath("appearance.theme", "light");
        const mascot = await until("mascot", () => document.querySelector("[data-testid=mascot]"));
        const box = mascot.getBoundingClientRect();
        const place = { right: innerWidth - box.right, bottom: innerHeight - box.bottom };
        step("mascot-light");
        await sleep(5500);
        await settings.setPath("appearance.theme", "dark");
        mascot.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: box.x + 20, clientY: box.y + 20 }));
        mascot.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, clientX: box.x + 20, clientY: box.y + 20 }));
        const tip = (await until("tip", () => document.querySelector(".qb-mascot-bubble"))).textContent;
        step("mascot-dark-tip");
        await sleep(5500);
        const queue = globalThis.__qb.tasks;
        const id = await queue.enqueue({ kind: "image.compress", title: "图", inputs: [${JSON.stringify(join(dir, "a.png"))}], params: { outputDir: ${JSON.stringify(dir)}, compressLevel: "standard" } });
        await until("done", () => ["done", "failed"].includes(queue.getTask(id).status), 60000);
        const toast = await until("toast", () => document.querySelector(".qb-mascot-toast"));
        step("mascot-task-done");
        await sleep(5500);
        return { place, tip, status: queue.getTask(id).status, toast: toast.textContent };
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 120000, 4000);
    assert.equal(r.error, undefined);
    assert.deepEqual(r.place, { right: 24, bottom: 92 });
    assert.ok(r.tip.length > 0);
    assert.equal(r.status, "done");
    assert.equal(r.toast, "图片压缩 · 压缩好了。图片小一点，加载快一点。");
  } finally {
    await app.stop();
  }
});

// Runs in every window: the main window drives, the pet window reports the presses it takes.
const petScript = (dir) => `(async () => {
  while (!globalThis.__qb?.api) await new Promise((r) => setTimeout(r, 20));
  const api = globalThis.__qb.api;
  const log = (tag, v) => console.log("[qb-" + tag + "] " + JSON.stringify(v ?? null));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, fn, ms = 30000) => {
    for (let t = 0; t < ms; t += 50) { const v = await fn(); if (v) return v; await sleep(50); }
    throw new Error("timed out: " + what);
  };
  if (api.currentWindowLabel === "pet") {
    document.addEventListener("pointerdown", (e) => log("pet-press", [e.screenX, e.screenY]), true);
    // The figure, then its input shape a moment later.
    await until("figure", () => document.querySelector("[data-testid=pet-figure]"), 60000);
    await sleep(1500);
    log("pet-ready");
    return;
  }
  document.addEventListener("pointerdown", (e) => log("main-press", [e.screenX, e.screenY]), true);
  try {
    await until("settings", () => globalThis.__qb.settings?.isReady() && globalThis.__qb.tasks?.isReady());
    const settings = globalThis.__qb.settings;
    await settings.setPath("appearance.theme", "light");
    await settings.setPath("behavior.mascotOnDesktop", true);
    const labels = async () => (await api.windows.getAllWindows()).map((w) => w.label);
    await until("pet window", async () => (await labels()).includes("pet"));
    await until("no figure in the main window", () => !document.querySelector("[data-testid=mascot]"));
    await sleep(2500);
    const pet = new api.windows.ShellWindow("pet");
    log("win", { pet: await pet.outerPosition(), size: await pet.innerSize() });
    // Once the corner's click has come through, the figure's is awaited before the task.
    let pressed = false;
    document.addEventListener("pointerdown", () => (pressed = true), true);
    await until("a click through the pet", () => pressed, 120000);
    await sleep(3000);
    const queue = globalThis.__qb.tasks;
    const id = await queue.enqueue({ kind: "image.compress", title: "图", inputs: [${JSON.stringify(`${dir}/a.png`)}], params: { outputDir: ${JSON.stringify(dir)}, compressLevel: "standard" } });
    await until("done", () => queue.getTask(id).status === "done", 60000);
    console.log("[qb-step] pet-speaks");
    await sleep(4500);
    const off = Date.now();
    await settings.setPath("behavior.mascotOnDesktop", false);
    await until("pet closed", async () => !(await labels()).includes("pet"), 5000);
    const closedIn = Date.now() - off;
    await until("figure back", () => document.querySelector("[data-testid=mascot]"));
    log("test", { closedIn, inWindowToast: !!document.querySelector(".qb-mascot-toast") });
  } catch (e) {
    log("test", { error: String(e) });
  }
})();`;

test("the desktop mascot: a bare window on top, clicks through its corners, taking a task's word", async () => {
  const env = { ...process.env, DISPLAY: x.display };
  const wm = process.env.NO_WM
    ? { kill() {} }
    : spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" });
  const app = startDesktop(x.display, [], {
    script: (d) => {
      mkdirSync(d, { recursive: true });
      execFileSync("convert", [
        "-size",
        "320x240",
        "gradient:#7c3aed-#facc15",
        join(d, "a.png"),
      ]);
      return petScript(d);
    },
  });
  try {
    const win = JSON.parse((await app.waitFor(/\[qb-win\] (.*)/, 60000))[1]);
    assert.deepEqual(win.size, { width: 280, height: 236 });
    // The default place on the 1280 × 800 screen: right − 304, bottom − 308.
    assert.deepEqual(win.pet, { x: 976, y: 492 });
    const [id] = visibleWindows(x.display, "阿帆");
    assert.ok(id, "the pet window is mapped");
    const hints = execFileSync("xprop", ["-id", id, "_MOTIF_WM_HINTS"], {
      env,
    }).toString();
    // flags 2 (decorations given), decorations 0.
    assert.match(hints, /=\s*0x2, 0x0, 0x0/);
    const info = execFileSync("xwininfo", ["-id", id], { env }).toString();
    assert.match(info, /Depth: 32/);
    screenshot(x.display, shots, "pet-over-main");

    // A corner of the pet window lets the click through to the main window below it.
    await app.waitFor(/\[qb-pet-ready\]/, 60000);
    execFileSync("xdotool", ["mousemove", "985", "500", "click", "1"], { env });
    const through = JSON.parse(
      (await app.waitFor(/\[qb-main-press\] (.*)/, 5000))[1],
    );
    assert.deepEqual(through, [985, 500]);
    assert.doesNotMatch(app.output(), /\[qb-pet-press\]/);
    // The figure (bottom right of the window, its bubble opening left) takes it.
    execFileSync(
      "xdotool",
      ["mousemove", String(976 + 244), String(492 + 200), "click", "1"],
      { env },
    );
    const taken = JSON.parse(
      (await app.waitFor(/\[qb-pet-press\] (.*)/, 5000))[1],
    );
    assert.deepEqual(taken, [1220, 692]);

    await app.waitFor(/\[qb-step\] pet-speaks/, 60000);
    await sleep(1500);
    screenshot(x.display, shots, "pet-speaks");
    const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 30000))[1]);
    assert.equal(r.error, undefined);
    assert.ok(r.closedIn < 1500, `closed in ${r.closedIn} ms`);
    assert.equal(r.inWindowToast, false, "the word went to the desktop mascot");
  } finally {
    await app.stop();
    wm.kill();
  }
});
