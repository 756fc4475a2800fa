// Automatic folders in the real window (GTK + WebKitGTK under Xvfb): folders configured for every
// action, switched on in the settings section; files copied in become tasks whose results land
// in "自动输出" under names of their own, and those results trigger nothing. With QB_SHOTS set,
// each step is photographed there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  symlinkSync,
} from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  followSteps,
  pageScript,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";
import { writeTextPdf } from "../support/pdf.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;
const ACTIONS = [
  ["ocr", "image.ocr"],
  ["compress", "image.compress"],
  ["pdf", "pdf.compress"],
  ["merge", "pdf.merge"],
  ["strip", "image.cleanup.stripMeta"],
  ["mark", "image.cleanup.preset"],
];
// Ten tasks: five recognitions, two compressions, one PDF compression, one merge, one strip.
const EXPECTED_TASKS = 10;

function fixtures(dir) {
  const src = join(dir, "src");
  mkdirSync(src, { recursive: true });
  const label = (text, file) =>
    execFileSync("convert", [
      "-background",
      "white",
      "-fill",
      "black",
      "-pointsize",
      "44",
      `label:${text}`,
      "-bordercolor",
      "white",
      "-border",
      "30",
      join(src, file),
    ]);
  ["Alpha", "Bravo", "Charlie", "Delta", "Echo"].forEach((w, i) =>
    label(`${w} ${i + 1}0`, `p${i + 1}.png`),
  );
  label("Photo", "a.png");
  label("Photo", "a.jpg");
  execFileSync("convert", [
    "-size",
    "320x240",
    "plasma:",
    "-set",
    "comment",
    "secret",
    join(src, "meta.jpg"),
  ]);
  label("Marked", "mark.png");
  for (const n of ["one", "two", "three"])
    writeTextPdf(join(src, `${n}.pdf`), 1, () => [`Page ${n}`]);
  return src;
}

test(
  "files dropped into automatic folders become results of their own",
  { timeout: 300_000 },
  async () => {
    let base;
    const app = startDesktop(x.display, [], {
      script: (dir) => {
        base = dir;
        for (const [name] of ACTIONS)
          mkdirSync(join(dir, `in-${name}`), { recursive: true });
        const watchers = ACTIONS.map(([name, action], i) => ({
          id: `fw-e2e-${i}`,
          path: join(dir, `in-${name}`),
          action,
          presetId: action === "image.cleanup.preset" ? "corner-br" : "",
          outputSubdir:
            action === "image.cleanup.preset" ? "清角标" : "自动输出",
          boundFromRoute: "",
          imageCompressLevel: "strong",
          pdfCompressLevel: "standard",
          batchWindowSec: 3,
        }));
        return pageScript(`async () => {
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        const until = async (what, fn, ms = 60000) => {
          for (let t = 0; t < ms; t += 100) { const v = fn(); if (v) return v; await sleep(100); }
          throw new Error("timed out: " + what);
        };
        const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
        const step = async (name) => { console.log("[qb-step] " + name); await sleep(${shots ? 6000 : 0}); };
        await until("settings", () => globalThis.__qb.settings?.isReady() && globalThis.__qb.tasks);
        const s = globalThis.__qb.settings;
        // Results of every folder go under the compression folder: they must never come back.
        await s.setPath("output.defaultDir", ${JSON.stringify(join(dir, "in-compress"))});
        await s.setPath("folderWatch.settleSeconds", 1);
        await s.setPath("folderWatch.watchers", ${JSON.stringify(watchers)});
        (await until("sidebar", () => byText(".qb-sidebar-footer button", "设置"))).click();
        (await until("tab", () => byText(".qb-settings-tabs [role=radio]", "工作方式"))).click();
        await until("section", () => document.getElementById("folder-watch"));
        document.querySelector("#folder-watch [role=switch]").click();
        await until("watching", () => document.querySelector(".qb-fw-status")?.textContent.includes("看着呢"));
        byText("[role=tab]", "in-mark").click();
        await step("settings-on");
        // Every status line shown while the files come in.
        const seen = new Set();
        new MutationObserver(() => seen.add(document.querySelector(".qb-fw-status")?.textContent.replace(/（[^（]*）$/, "")))
          .observe(document.getElementById("folder-watch"), { subtree: true, childList: true, characterData: true });
        console.log("[qb-step] watching");
        const auto = () => globalThis.__qb.tasks.getTasks().filter((t) => t.params.fromFolderWatch);
        await until("tasks", () => auto().length >= ${EXPECTED_TASKS} && auto().every((t) => t.status === "done" || t.status === "failed"), 180000);
        // Nothing more arrives: results written beside the watched files trigger nothing.
        await sleep(6000);
        const status = document.querySelector(".qb-fw-status")?.textContent;
        await step("settings-after");
        return {
          status,
          seen: [...seen],
          tasks: auto().map((t) => ({ kind: t.kind, title: t.title, status: t.status, output: t.output ?? null, error: t.error ?? null })),
        };
      }`);
      },
    });
    try {
      await app.waitFor(/\[qb-step\] watching/, 90_000);
      const src = fixtures(base);
      const into = (name, files) =>
        files.forEach((f) =>
          copyFileSync(join(src, f), join(base, `in-${name}`, f)),
        );
      // Five at once into recognition: the default name has no {name}, so all five predict one file.
      into("ocr", ["p1.png", "p2.png", "p3.png", "p4.png", "p5.png"]);
      // a.png and a.jpg at "strong" both predict a-压缩.jpg.
      into("compress", ["a.png", "a.jpg"]);
      into("strip", ["meta.jpg"]);
      into("mark", ["mark.png"]);
      // A download still named .part is left alone until it carries its name.
      copyFileSync(join(src, "one.pdf"), join(base, "in-pdf", "one.pdf.part"));
      await new Promise((r) => setTimeout(r, 2500));
      renameSync(
        join(base, "in-pdf", "one.pdf.part"),
        join(base, "in-pdf", "one.pdf"),
      );
      for (const f of ["one.pdf", "two.pdf", "three.pdf"]) {
        into("merge", [f]);
        await new Promise((r) => setTimeout(r, 1000));
      }
      const result = await followSteps(app, x.display, shots, 240_000);
      assert.equal(result.error, undefined, result.error);
      const byKind = (kind) => result.tasks.filter((t) => t.kind === kind);
      assert.equal(
        result.tasks.length,
        EXPECTED_TASKS,
        JSON.stringify(result.tasks, null, 1),
      );
      for (const t of result.tasks)
        assert.equal(t.status, "done", `${t.title}: ${t.error}`);

      const outputs = result.tasks.map((t) => t.output);
      assert.equal(
        new Set(outputs).size,
        outputs.length,
        `every result has a name of its own: ${JSON.stringify(result.tasks, null, 1)}`,
      );
      const ocrTexts = byKind("image.ocr").map((t) =>
        readFileSync(t.output, "utf8"),
      );
      for (const word of ["Alpha", "Bravo", "Charlie", "Delta", "Echo"])
        assert.ok(
          ocrTexts.some((text) => text.includes(word)),
          `${word} in ${ocrTexts}`,
        );
      assert.deepEqual(
        byKind("image.compress")
          .map((t) => t.output.split("/").pop())
          .sort(),
        ["a-压缩-2.jpg", "a-压缩.jpg"],
      );
      assert.equal(byKind("pdf.merge")[0].title, "自动 · 合并 · 3 本");
      assert.equal(byKind("pdf.compress").length, 1);
      const out = join(base, "in-compress", "自动输出");
      assert.ok(existsSync(out));
      assert.equal(readdirSync(out).length, EXPECTED_TASKS);
      // The marked image needs the erasing model, which is not installed: skipped, told, no task.
      assert.ok(
        result.seen.includes("这张没办 · 先装消除模型（设置 → 扩展）"),
        result.seen.join("\n"),
      );
      assert.match(result.status, /^刚办好 · /);
    } finally {
      await app.stop();
    }
  },
);

test(
  "a result folder that cannot be written fails, is tried once more and says why; a deleted folder crashes nothing",
  { timeout: 180_000 },
  async () => {
    let base;
    const app = startDesktop(x.display, [], {
      script: (dir) => {
        base = dir;
        mkdirSync(join(dir, "in"), { recursive: true });
        mkdirSync(join(dir, "out"), { recursive: true });
        // Nobody, root included, can create a file there.
        symlinkSync("/proc/1", join(dir, "out", "自动输出"));
        const watchers = [
          {
            id: "fw-e2e",
            path: join(dir, "in"),
            action: "image.ocr",
            presetId: "",
            outputSubdir: "自动输出",
            boundFromRoute: "",
            imageCompressLevel: "standard",
            pdfCompressLevel: "standard",
            batchWindowSec: 10,
          },
        ];
        return pageScript(`async () => {
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        const until = async (what, fn, ms = 60000) => {
          for (let t = 0; t < ms; t += 100) { const v = fn(); if (v) return v; await sleep(100); }
          throw new Error("timed out: " + what);
        };
        await until("settings", () => globalThis.__qb.settings?.isReady() && globalThis.__qb.tasks);
        const s = globalThis.__qb.settings;
        await s.setPath("output.defaultDir", ${JSON.stringify(join(dir, "out"))});
        await s.setPath("folderWatch.settleSeconds", 1);
        await s.setPath("folderWatch.watchers", ${JSON.stringify(watchers)});
        const button = await until("sidebar", () => [...document.querySelectorAll(".qb-sidebar-footer button")].find((b) => b.textContent.trim() === "设置"));
        button.click();
        (await until("tab", () => [...document.querySelectorAll(".qb-settings-tabs [role=radio]")].find((b) => b.textContent.trim() === "工作方式"))).click();
        (await until("switch", () => document.querySelector("#folder-watch [role=switch]"))).click();
        await until("watching", () => document.querySelector(".qb-fw-status")?.textContent.includes("看着呢"));
        console.log("[qb-step] watching");
        const auto = () => globalThis.__qb.tasks.getTasks().filter((t) => t.params.fromFolderWatch);
        await until("two failures", () => auto().length === 2 && auto().every((t) => t.status === "failed"), 90000);
        await sleep(3000);
        const status = document.querySelector(".qb-fw-status")?.textContent;
        console.log("[qb-step] failed-twice");
        await until("folder gone", () => document.body.dataset.folderGone, 30000).catch(() => {});
        await sleep(3000);
        await s.setPath("folderWatch.settleSeconds", 2);
        await sleep(1000);
        return { status, tasks: auto().map((t) => ({ title: t.title, status: t.status, error: t.error })), after: auto().length };
      }`);
      },
    });
    try {
      await app.waitFor(/\[qb-step\] watching/, 90_000);
      execFileSync("convert", [
        "-background",
        "white",
        "-fill",
        "black",
        "-pointsize",
        "40",
        "label:Hello 42",
        join(base, "in", "x.png"),
      ]);
      await app.waitFor(/\[qb-step\] failed-twice/, 120_000);
      rmSync(join(base, "in"), { recursive: true, force: true });
      const result = await followSteps(
        app,
        x.display,
        shots && join(shots, "unwritable"),
        60_000,
      );
      assert.equal(result.error, undefined, result.error);
      assert.deepEqual(
        result.tasks.map((t) => `${t.title} ${t.status}`),
        ["自动 · 识别 · x.png · 再试 failed", "自动 · 识别 · x.png failed"],
      );
      assert.match(result.tasks[0].error, /写入失败/);
      assert.match(result.status, /^这张没成 · x\.png · 看看结果夹能不能写/);
      assert.equal(result.after, 2);
      assert.equal(
        app.proc.exitCode,
        null,
        "still running after its folder went away",
      );
    } finally {
      await app.stop();
    }
  },
);
