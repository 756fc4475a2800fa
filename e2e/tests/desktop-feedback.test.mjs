// The feedback window in the desktop program under Xvfb: an outside page that must reach
// nothing of the program, whose "_blank" links go to the system opener.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  pageScript,
  screenshot,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";

const shots = process.env.QB_SHOTS;

// Everything the survey page tries, each answered with what it reached ("" for nothing).
const surveyPage = (
  secret,
) => `<!doctype html><meta charset="utf-8"><title>问卷</title>
<a id="out" href="https://example.invalid/more" target="_blank"
   style="position:fixed;inset:0;display:block;font-size:40px">外部链接</a>
<script>
(async () => {
  const found = {};
  const attempt = async (name, fn) => {
    try { found[name] = String((await fn()) ?? ""); } catch (e) { found[name] = ""; }
  };
  await attempt("handlers", () => Object.keys(window.webkit?.messageHandlers ?? {}).join(","));
  await attempt("hook", () => (globalThis.__qb ? Object.keys(globalThis.__qb).join(",") : ""));
  await attempt("invoke", async () => (await fetch("qb://localhost/__qb/invoke/get_app_info", { method: "POST", body: "{}" })).text());
  await attempt("shell", async () => (await fetch("qb://localhost/__qb/shell/window/labels", { method: "POST", body: "{}" })).text());
  await attempt("page", async () => (await fetch("qb://localhost/index.html")).text());
  await attempt("asset", async () => (await fetch("qb://localhost/__qb/asset/" + encodeURIComponent(${JSON.stringify(secret)}))).text());
  await attempt("image", () => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve("loaded");
    img.onerror = () => resolve("");
    img.src = "qb://localhost/__qb/asset/" + encodeURIComponent(${JSON.stringify(secret)});
  }));
  await fetch("/report", { method: "POST", body: JSON.stringify(found) });
})();
</script>`;

let x;
let server;
let report;
let port;
before(async () => {
  x = await startXvfb();
  let reported;
  report = new Promise((r) => (reported = r));
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      if (req.url === "/report") reported(JSON.parse(body));
      res.setHeader("content-type", "text/html; charset=utf-8");
      res.end(req.url === "/survey" ? surveyPage(server.secret) : "ok");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  port = server.address().port;
});
after(async () => {
  server?.close();
  await x?.stop();
});

test("the survey page reaches no handler, route, hook, page or file; its links open outside", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      server.secret = join(dir, "..", "secret.png");
      execFileSync("convert", ["-size", "8x8", "xc:red", server.secret]);
      return pageScript(`async () => {
        const { windows } = globalThis.__qb.api;
        if (globalThis.__qb.api.currentWindowLabel !== "main") return;
        await windows.createWindow("feedback", {
          url: "http://127.0.0.1:${port}/survey", title: "用户反馈", width: 900, height: 700,
          minWidth: 640, minHeight: 480, center: true, focus: true, resizable: true, visible: true,
        });
        return { labels: (await windows.getAllWindows()).map((w) => w.label) };
      }`);
    },
  });
  try {
    const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 60000))[1]);
    assert.deepEqual(r.labels.sort(), ["feedback", "main"]);
    const found = await Promise.race([
      report,
      sleep(60000).then(() => "no report"),
    ]);
    assert.deepEqual(found, {
      handlers: "",
      hook: "",
      invoke: "",
      shell: "",
      page: "",
      asset: "",
      image: "",
    });
    screenshot(x.display, shots, "feedback-window");
    // The page fills the centred 900 × 700 window with its link.
    const env = { ...process.env, DISPLAY: x.display };
    execFileSync("xdotool", ["mousemove", "640", "400", "click", "1"], { env });
    let opened = "";
    for (let i = 0; i < 100 && !opened; i++) {
      await sleep(100);
      try {
        opened = readFileSync(join(app.dir, "opened.txt"), "utf8");
      } catch {}
    }
    assert.equal(opened, "https://example.invalid/more\n");
  } finally {
    await app.stop();
  }
});
