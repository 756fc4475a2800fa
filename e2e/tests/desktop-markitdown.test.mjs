// The Markdown converter in the real window (GTK + WebKitGTK): the stand-in converter package
// picked in the real file chooser, two documents dropped and converted with progress, and the
// Markdown files opened in the layout tool. QB_SHOTS names a folder for screenshots;
// QB_MARKITDOWN_PACKAGE and QB_MARKITDOWN_DOCS replace the package and the documents.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import {
  pageScript,
  startDesktop,
  startXvfb,
  visibleWindows,
} from "../support/desktop.mjs";
import { tempDir } from "../support/shell.mjs";

const SOURCE = resolve(import.meta.dirname, "../..");
const shots = process.env.QB_SHOTS;
let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const HELPERS = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, fn, ms = 30000) => {
    for (let t = 0; t < ms; t += 50) { const v = fn(); if (v) return v; await sleep(50); }
    throw new Error("timed out: " + what);
  };
  const button = (text, root = document) =>
    [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const step = async (name) => { console.log("[qb-step] " + name); await sleep(5000); };
  const drop = async (paths, el) => {
    const r = el.getBoundingClientRect();
    const p = { x: Math.round((r.left + r.width / 2) * devicePixelRatio), y: Math.round((r.top + r.height / 2) * devicePixelRatio) };
    await globalThis.__qb.api.emit("__qb:drag-drop", { type: "drop", paths, position: p });
  };
`;

/** Types `path` into the file chooser ("打开") the window has open. */
async function answerFileChooser(display, path) {
  const env = { ...process.env, DISPLAY: display };
  let chooser = [];
  for (let i = 0; i < 100 && chooser.length === 0; i++) {
    chooser = visibleWindows(display, "打开");
    if (chooser.length === 0) await sleep(100);
  }
  assert.equal(chooser.length, 1, "the file chooser is not open");
  // No window manager here: the keys reach the chooser once it holds the focus.
  execFileSync("xdotool", ["windowfocus", "--sync", chooser[0]], { env });
  execFileSync("xdotool", ["key", "ctrl+l"], { env });
  await sleep(300);
  execFileSync("xdotool", ["type", "--delay", "20", path], { env });
  await sleep(300);
  execFileSync("xdotool", ["key", "Return"], { env });
}

test("install from a local package, convert two documents, open them in the layout tool", async () => {
  const work = tempDir("qbmdgtk-");
  let pkg = process.env.QB_MARKITDOWN_PACKAGE;
  if (!pkg) {
    execFileSync("/usr/bin/python3", [
      join(SOURCE, "tests/markitdown/make_packages.py"),
      join(work, "packages"),
    ]);
    pkg = join(work, "packages/good.zip");
  }
  let docs = process.env.QB_MARKITDOWN_DOCS?.split(":");
  if (!docs) {
    docs = ["季度报告.docx", "项目介绍.pptx"].map((n) => join(work, n));
    docs.forEach((p, i) =>
      writeFileSync(p, `第 ${i + 1} 份文档的正文。\n\n- 要点一\n- 要点二\n`),
    );
  }
  const app = startDesktop(x.display, [], {
    script: () =>
      pageScript(`async () => {
        ${HELPERS}
        const result = {};
        const tool = await until("tool", () => [...document.querySelectorAll("button")].find((b) => b.textContent.includes("文档转 Markdown")));
        tool.click();
        const panel = await until("panel", () => document.querySelector(".qb-markitdown-panel"));
        await until("buttons", () => button("从本地安装", panel));
        await step("1-panel");
        button("从本地安装", panel).click();
        await step("dialog");
        await until("installed", () => panel.textContent.includes("可以转了"), 60000);
        result.panel = panel.querySelector(".qb-markitdown-panel__title").textContent;
        await step("2-installed");
        await drop(${JSON.stringify(docs)}, document.querySelector(".qb-uploader"));
        await until("listed", () => document.body.textContent.includes("已选 ${docs.length} 份"));
        await step("3-listed");
        button("转成 Markdown").click();
        const progress = new Set();
        await until("done", () => {
          const line = document.querySelector(".qb-office-page__progress")?.textContent;
          if (line) progress.add(line);
          return button("打开图文排版");
        }, 120000);
        result.progress = [...progress];
        await step("4-converted");
        const task = globalThis.__qb.tasks.getTasks().find((t) => t.kind === "doc.toMarkdown");
        result.task = { status: task.status, title: task.title, outputs: task.params.markitdownOutputs };
        button("打开图文排版").click();
        await until("layout", () => document.querySelector(".qb-md__editor")?.value);
        await sleep(1500);
        result.editor = document.querySelector(".qb-md__editor").value;
        await step("5-layout");
        return result;
      }`),
  });
  try {
    let result;
    const seen = new Set();
    for (let waited = 0; waited < 240_000 && !result; waited += 100) {
      for (const m of app.output().matchAll(/\[qb-step\] (.*)/g)) {
        if (seen.has(m[1])) continue;
        seen.add(m[1]);
        await sleep(2500);
        if (shots) mkdirSync(shots, { recursive: true });
        if (m[1] === "dialog") {
          if (shots)
            execFileSync("import", [
              "-display",
              x.display,
              "-window",
              "root",
              join(shots, "1b-chooser.png"),
            ]);
          await answerFileChooser(x.display, pkg);
        } else if (shots) {
          execFileSync("import", [
            "-display",
            x.display,
            "-window",
            "root",
            join(shots, `${m[1]}.png`),
          ]);
        }
      }
      const done = app.output().match(/\[qb-test\] (.*)/);
      if (done) result = JSON.parse(done[1]);
      else if (app.proc.exitCode !== null) break;
      else await sleep(100);
    }
    assert.ok(result && !result.error, app.output().slice(-4000));
    assert.match(result.panel, /^可以转了（v0\.1\.0）$/);
    assert.equal(result.task.status, "done");
    assert.equal(result.task.title, `文档转 Markdown · ${docs.length} 份`);
    assert.equal(result.task.outputs.length, docs.length);
    for (const out of result.task.outputs) assert.ok(existsSync(out), out);
    assert.ok(result.editor.length > 0);
    if (!process.env.QB_MARKITDOWN_PACKAGE)
      assert.equal(
        readFileSync(result.task.outputs[0], "utf8"),
        `# 季度报告.docx\n\n${readFileSync(docs[0], "utf8")}`,
      );
  } finally {
    await app.stop();
  }
});
