// The desktop program under Xvfb: the real window, the page in WebKitGTK, the bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { pageScript, screenSpread, startDesktop, startXvfb, visibleWindows } from "../support/desktop.mjs";
import { trayCases } from "../support/tray-cases.mjs";

const suite = readFileSync(new URL("../support/bridge-suite.js", import.meta.url), "utf8");
let x;

before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

test("the window starts, the page boots and the bridge suite passes", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => `${suite}\n${pageScript(`async () => {
      const results = await globalThis.qbBridgeSuite({ dir: ${JSON.stringify(dir)} });
      return { ...results, label: globalThis.__qb.api.currentWindowLabel, secure: isSecureContext,
               title: document.title };
    }`)}`,
  });
  try {
    const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 60000))[1]);
    assert.deepEqual(r.failures, []);
    assert.ok(r.passed >= 9);
    assert.equal(r.label, "main");
    assert.equal(r.secure, true);
    assert.equal(r.title, "砚帆 · 本地办公");
    assert.equal(visibleWindows(x.display, "砚帆").length, 1);
    assert.ok(screenSpread(x.display) > 0.01, "the screen is blank");
  } finally {
    await app.stop();
  }
});

// What the page sees of its windows, through the test hooks.
const stateScript = () =>
  pageScript(`async () => {
    const res = await fetch("/__qb/test/state", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
    return res.json();
  }`);

test("--tray hides the main window only when given whole and exact", async (t) => {
  for (const [args, visible] of trayCases) {
    await t.test(JSON.stringify(args), async () => {
      const app = startDesktop(x.display, args, { script: stateScript });
      try {
        const state = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/))[1]);
        const main = state.windows.main;
        assert.equal(main.visible, visible);
        assert.equal(main.inTaskBar, visible);
        // The X server may map the window a moment after the page ran.
        let mapped = visibleWindows(x.display, "砚帆").length;
        for (let i = 0; visible && mapped === 0 && i < 40; i++) {
          await sleep(50);
          mapped = visibleWindows(x.display, "砚帆").length;
        }
        assert.equal(mapped, visible ? 1 : 0);
        if (visible) assert.deepEqual([main.width, main.height, main.title], [1100, 720, "砚帆"]);
      } finally {
        await app.stop();
      }
    });
  }
});

test("links for a new window go to the system opener; the page never navigates away", async () => {
  const hrefs = ["https://example.com/a?b=1", "ftp://example.com/x", "tel:+123", "mailto:a@example.com"];
  // Each link covers the page and is clicked for real: a scripted click opens no new window.
  const app = startDesktop(x.display, [], {
    script: () =>
      pageScript(`async () => {
        const a = document.createElement("a");
        a.target = "_blank";
        a.href = "#";
        a.style.cssText = "position:fixed;inset:0;z-index:9";
        document.body.append(a);
        // The first click of a fresh window only focuses it.
        const focused = new Promise((r) => document.addEventListener("click", r, { once: true }));
        console.log("[qb-ready] -1");
        await focused;
        for (const [i, href] of ${JSON.stringify(hrefs)}.entries()) {
          a.href = href;
          const clicked = new Promise((r) => a.addEventListener("click", r, { once: true }));
          console.log("[qb-ready] " + i);
          await clicked;
        }
        location.href = "https://example.com/away";
        await new Promise((r) => setTimeout(r, 1000));
        return { href: location.href };
      }`),
  });
  try {
    const env = { ...process.env, DISPLAY: x.display };
    for (let i = -1; i < hrefs.length; i++) {
      await app.waitFor(new RegExp(`\\[qb-ready\\] ${i}`));
      const [w] = visibleWindows(x.display, "砚帆");
      execFileSync("xdotool", ["mousemove", "--window", w, "400", "300", "click", "1"], { env });
    }
    const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/))[1]);
    assert.equal(r.href, "qb://localhost/");
    const opened = readFileSync(`${app.dir}/opened.txt`, "utf8").trim().split("\n");
    assert.deepEqual(opened, ["https://example.com/a?b=1", "tel:+123", "mailto:a@example.com"]);
  } finally {
    await app.stop();
  }
});

test("without a display the start fails with the fatal text", async () => {
  const app = startDesktop(null);
  try {
    const status = await app.exited;
    assert.notEqual(status, 0);
    assert.match(app.output(), /^启动砚帆失败: /m);
  } finally {
    await app.stop();
  }
});
