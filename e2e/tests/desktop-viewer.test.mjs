// The large page viewer, the zoom bar and the print dialog in the real window (WebKitGTK under
// Xvfb): a PDF opened over the asset address shows sharp, keys typed into the window turn its
// pages, and printing opens the system's print panel. QB_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  pageScript,
  screenshot,
  screenSpread,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";
import { writeTextPdf } from "../support/pdf.mjs";

// WebKitGTK on a busy machine paints a change to the screen seconds after the page made it.
const PAINT_MS = 3000;

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const xdotool = (...args) =>
  execFileSync("xdotool", args, {
    env: { ...process.env, DISPLAY: x.display },
  }).toString();

const shot = (name) => screenshot(x.display, process.env.QB_SHOTS, name);

/** The windows whose title matches `pattern`, mapped on the display. */
function windowsNamed(pattern) {
  try {
    return xdotool("search", "--onlyvisible", "--name", pattern)
      .trim()
      .split("\n")
      .filter(Boolean);
  } catch {
    return [];
  }
}

// The page steps on F2 typed into the window, and says where it is on its console.
const script = (doc) => `async () => {
  while (!globalThis.__qb.pdfPreview) await new Promise((r) => setTimeout(r, 20));
  const preview = await globalThis.__qb.pdfPreview();
  const say = (what) => console.log("[qb-step] " + JSON.stringify(what));
  const until = async (test) => { while (!test()) await new Promise((r) => setTimeout(r, 25)); };
  const f2 = () => new Promise((resolve) => {
    const on = (e) => { if (e.key === "F2") { window.removeEventListener("keydown", on, true); resolve(); } };
    window.addEventListener("keydown", on, true);
  });
  const pages = [1, 2, 3].map((n) => ({ path: ${JSON.stringify(doc)}, pageNumber: n,
                                        title: "report.pdf · 第 " + n + " 页" }));
  preview.showViewer(pages, 0);
  await until(() => document.querySelector(".qb-page-viewer__image")?.naturalWidth === 2000
                    && preview.events.includes("rendered 2"));
  say({ step: "viewer", title: document.querySelector(".qb-page-viewer__title").textContent });
  await until(() => preview.events.includes("index 1")
                    && document.querySelector(".qb-page-viewer__percent")?.textContent === "125%");
  say({ step: "moved" });
  await until(() => preview.events.includes("close"));
  say({ step: "closed", events: preview.events });
  preview.showZoomBar();
  await f2();
  preview.showPrintDialog([{ path: ${JSON.stringify(doc)}, name: "report.pdf" }]);
  say({ step: "print" });
  await f2();
  document.querySelector(".qb-print-dialog__primary").click();
  await until(() => preview.events.includes("close"));
  return { sheets: document.querySelectorAll("#qb-print-root .qb-print-sheet").length };
}`;

test("the viewer shows a PDF from the asset address sharp in the real window; printing opens the print panel", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      const doc = join(dir, "report.pdf");
      writeTextPdf(doc, 3, (n) => [
        `Quarterly report page ${n}`,
        "Figures, tables and notes",
      ]);
      return pageScript(script(doc));
    },
  });
  const step = async (name) =>
    JSON.parse(
      (
        await app.waitFor(
          new RegExp(`\\[qb-step\\] (\\{"step":"${name}".*)`),
          120000,
        )
      )[1],
    );
  try {
    assert.equal((await step("viewer")).title, "report.pdf · 第 1 页（1/3）");
    await sleep(PAINT_MS);
    assert.ok(screenSpread(x.display) > 0.05, "the viewer shows nothing");
    shot("viewer-page1");

    // Keys typed into the real window turn the page, zoom, and close.
    xdotool("key", "Right");
    xdotool("key", "equal");
    await step("moved");
    await sleep(PAINT_MS);
    shot("viewer-page2-zoomed");
    xdotool("key", "Escape");
    assert.deepEqual(
      (await step("closed")).events.filter((e) => !e.startsWith("rendered")),
      ["index 1", "close"],
    );

    await sleep(PAINT_MS);
    shot("zoom-bar");
    xdotool("key", "F2");
    await step("print");
    await sleep(PAINT_MS);
    shot("print-dialog");
    xdotool("key", "F2");
    const done = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 120000))[1]);
    assert.deepEqual(done, { sheets: 4 });

    // The system print panel over the window; Escape dismisses it and the program goes on.
    let panels = [];
    for (let waited = 0; waited < 20000 && panels.length === 0; waited += 200) {
      await sleep(200);
      panels = windowsNamed("^(Print|打印)$");
    }
    assert.equal(panels.length, 1, "no print panel");
    await sleep(500);
    shot("print-panel");
    xdotool("windowfocus", "--sync", panels[0]);
    xdotool("key", "Escape");
    for (
      let waited = 0;
      waited < 10000 && windowsNamed("^(Print|打印)$").length;
      waited += 200
    )
      await sleep(200);
    assert.equal(windowsNamed("^(Print|打印)$").length, 0);
    assert.equal(app.proc.exitCode, null);
  } finally {
    await app.stop();
  }
});
