// The window facility in the desktop program under Xvfb: real GTK windows and WebKitGTK views.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { startDesktop, startXvfb, visibleWindows } from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

// Runs in every app window; only the main window's page does the work, reporting "[qb-win] …".
const script = () => `(async () => {
  while (!globalThis.__qb?.api) await new Promise((r) => setTimeout(r, 20));
  const { windows } = globalThis.__qb.api;
  if (globalThis.__qb.api.currentWindowLabel !== "main") return;
  const report = (tag, v) => console.log("[qb-win] " + tag + " " + JSON.stringify(v));
  try {
    const main = windows.getCurrentWindow();
    const wide = window.innerWidth;
    // Measured at once: the page's own scale setting re-applies its zoom after a resize.
    await main.setZoom(2);
    const zoomed = window.innerWidth;
    await main.setZoom(1);
    let asked = 0;
    await main.onCloseRequested((e) => { asked++; e.preventDefault(); });
    await main.close();
    await new Promise((r) => setTimeout(r, 300));
    const pet = await windows.createWindow("pet", {
      url: "/?pet=1", title: "阿帆", width: 280, height: 236, resizable: false,
      decorations: false, transparent: true, alwaysOnTop: true, skipTaskbar: true,
      focus: false, visible: true, x: 40, y: 40,
    });
    await pet.setIgnoreCursorEvents(true);
    await main.setPosition({ x: 0, y: 0 });
    await new Promise((r) => setTimeout(r, 300));
    document.addEventListener("click", (e) => report("click", [e.screenX, e.screenY]));
    report("done", {
      wide, zoomed, asked,
      labels: (await windows.getAllWindows()).map((w) => w.label),
      petSize: await pet.innerSize(),
      monitors: (await windows.availableMonitors()).length,
      cursor: await windows.cursorPosition(),
    });
  } catch (e) {
    report("done", { error: String(e) });
  }
})();`;

test("zoom, a vetoed close, a pet window on top and out of the task bar, clicks through it", async () => {
  const app = startDesktop(x.display, [], { script });
  try {
    const r = JSON.parse((await app.waitFor(/\[qb-win\] done (.*)/, 60000))[1]);
    assert.equal(r.error, undefined);
    assert.ok(r.zoomed <= r.wide / 2 + 1, `zoom 2 halves the layout width (${r.wide} → ${r.zoomed})`);
    assert.equal(r.asked, 1);
    assert.deepEqual(r.labels, ["main", "pet"]);
    assert.deepEqual(r.petSize, { width: 280, height: 236 });
    assert.ok(r.monitors >= 1);
    assert.equal(typeof r.cursor.x, "number");

    const env = { ...process.env, DISPLAY: x.display };
    let [pet] = visibleWindows(x.display, "阿帆");
    for (let i = 0; !pet && i < 40; i++) {
      await sleep(50);
      [pet] = visibleWindows(x.display, "阿帆");
    }
    assert.ok(pet, "the pet window is mapped");
    const states = execFileSync("xprop", ["-id", pet, "_NET_WM_STATE"], { env }).toString();
    assert.match(states, /_NET_WM_STATE_ABOVE/);
    assert.match(states, /_NET_WM_STATE_SKIP_TASKBAR/);

    // A click inside the pet window, away from the figure, lands on the main window below it.
    // The mascot's own page sets its input shape once it has drawn: until then clicks may stop.
    let through = false;
    for (let i = 0; !through && i < 20; i++) {
      execFileSync("xdotool", ["mousemove", "100", "100", "click", "1"], { env });
      through = await app.waitFor(/\[qb-win\] click/, 500).then(
        () => true,
        () => false,
      );
    }
    assert.ok(through, "the click went through the pet window");
  } finally {
    await app.stop();
  }
});
