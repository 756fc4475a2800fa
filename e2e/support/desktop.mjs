// Runs the desktop program (quillbox, GTK + WebKitGTK) on a private Xvfb display. The page
// reports through its console, which the program writes to standard error.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import {
  buildDir,
  GUIDES_SEEN,
  homeEnv,
  seedOnboardedData,
  tempDir,
} from "./shell.mjs";

/**
 * A fresh X server; resolves with {display, stop()}. It must not reset when its last client
 * leaves: a program started during the reset finds no display.
 */
export async function startXvfb() {
  const proc = spawn(
    "Xvfb",
    [
      "-displayfd",
      "3",
      "-screen",
      "0",
      "1280x800x24",
      "-nolisten",
      "tcp",
      "-noreset",
    ],
    {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    },
  );
  const number = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    proc.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return {
    display: `:${number}`,
    async stop() {
      if (proc.exitCode === null) {
        proc.kill("SIGTERM");
        await new Promise((r) => proc.on("exit", r));
      }
    },
  };
}

/**
 * Starts quillbox with `args` on `display` (null: no display at all). `script(dir)`, when given,
 * is the source of a script run in the page once it loaded (with the test hooks on); `dir` is a
 * folder of the test's own. `exe` runs another build of the program (an installed one) and `env`
 * replaces the home's variables. `dir` starts it again on the home of an earlier run (stopped with
 * `keep`); `onboarded` false keeps a fresh home fresh. Resolves at once with
 * {proc, dir, exited, output(), waitFor(pattern, ms), stop()}.
 */
export function startDesktop(
  display,
  args = [],
  {
    script,
    exe = join(buildDir, "quillbox"),
    env = {},
    dir = tempDir("qbgtk-"),
    onboarded = true,
  } = {},
) {
  mkdirSync(join(dir, "home"), { recursive: true });
  // A stand-in system opener, first on PATH, records each address it is given.
  const bin = join(dir, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(
    join(bin, "xdg-open"),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dir}/opened.txt'\n`,
    { mode: 0o755 },
  );
  const extra = {
    ...env,
    DISPLAY: display ?? "",
    WAYLAND_DISPLAY: "",
    PATH: `${bin}:${process.env.PATH}`,
  };
  const argv = [];
  if (script !== undefined) {
    const file = join(dir, "test-script.js");
    writeFileSync(file, script(join(dir, "files")));
    argv.push("--test-hooks", "--test-script", file);
  }
  const home = homeEnv(dir, extra);
  if (onboarded)
    seedOnboardedData(join(home.XDG_DATA_HOME, "com.merrowfield.quillbox"));
  const proc = spawn(exe, [...argv, ...args], {
    env: home,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  const exited = new Promise((r) => proc.on("exit", (code) => r(code)));
  return {
    proc,
    dir,
    exited,
    output: () => output,
    /** The first match of `pattern` in the output, waiting up to `ms`. */
    async waitFor(pattern, ms = 20000) {
      for (let waited = 0; waited < ms; waited += 50) {
        const m = output.match(pattern);
        if (m) return m;
        if (proc.exitCode !== null) break;
        await sleep(50);
      }
      throw new Error(`no ${pattern} in the output:\n${output}`);
    },
    async stop({ keep = false } = {}) {
      if (proc.exitCode === null) proc.kill("SIGTERM");
      await exited;
      if (keep) return;
      // Web processes outlive the program for a moment and may still be writing their caches
      // there: a temporary folder left behind must not fail the test.
      try {
        rmSync(dir, {
          recursive: true,
          force: true,
          maxRetries: 20,
          retryDelay: 100,
        });
      } catch {}
    },
  };
}

/**
 * Runs `body` (an async function's source) in the page; its result comes back as JSON. The tours
 * and shortcut hints are marked seen first unless `toured` is false.
 */
export function pageScript(body, { toured = true } = {}) {
  const tours = toured
    ? `try { for (const [k, v] of Object.entries(${JSON.stringify(GUIDES_SEEN)})) if (localStorage.getItem(k) === null) localStorage.setItem(k, v); } catch {}\n`
    : "";
  return `${tours}(async () => {
  while (!globalThis.__qb?.api) await new Promise((r) => setTimeout(r, 20));
  let result;
  try { result = await (${body})(); } catch (e) { result = { error: String(e && e.message || e) }; }
  console.log("[qb-test] " + JSON.stringify(result));
})();`;
}

/**
 * Page-script helpers of the tool walkthroughs: waiting, finding by text, dropping files on an
 * element through the window's drop event, and opening a tool from home by its name.
 */
export const PAGE_HELPERS = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, fn, ms = 30000) => {
    for (let t = 0; t < ms; t += 50) { const v = fn(); if (v) return v; await sleep(50); }
    throw new Error("timed out: " + what);
  };
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
  const drop = async (paths, el) => {
    const r = el.getBoundingClientRect();
    const p = { x: Math.round((r.left + r.width / 2) * devicePixelRatio), y: Math.round((r.top + r.height / 2) * devicePixelRatio) };
    await globalThis.__qb.api.emit("__qb:drag-drop", { type: "drop", paths, position: p });
  };
  const openTool = async (name) => {
    const card = await until(name, () => [...document.querySelectorAll("button, a, [role=button]")].find((b) => b.textContent.includes(name)));
    card.click();
  };
`;

/** The windows whose title is `title` and that are mapped on `display`. */
export function visibleWindows(display, title) {
  try {
    const out = execFileSync(
      "xdotool",
      ["search", "--onlyvisible", "--name", `^${title}$`],
      {
        env: { ...process.env, DISPLAY: display },
      },
    );
    return out.toString().trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/** The standard deviation (0..1) of the pixels of the whole screen: 0 for a blank screen. */
export function screenSpread(display) {
  const out = execFileSync("import", [
    "-display",
    display,
    "-window",
    "root",
    "-colorspace",
    "gray",
    "-format",
    "%[fx:standard_deviation]",
    "info:",
  ]);
  return Number(out.toString().trim());
}

/** Photographs the whole screen of `display` as `name`.png in `dir`; nothing when `dir` is unset. */
export function screenshot(display, dir, name) {
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  execFileSync("import", [
    "-display",
    display,
    "-window",
    "root",
    join(dir, `${name}.png`),
  ]);
}

/**
 * Follows a page script: at each "[qb-step] name" line, once the window has had `settle` ms to
 * paint, photographs the screen as `name`.png in `shots` (when given); resolves with the
 * script's "[qb-test]" result.
 */
export async function followSteps(app, display, shots, ms, settle = 5000) {
  const seen = new Set();
  for (let waited = 0; waited < ms; waited += 100) {
    for (const m of app.output().matchAll(/\[qb-step\] (.*)/g)) {
      if (seen.has(m[1])) continue;
      seen.add(m[1]);
      if (!shots) continue;
      await sleep(settle);
      screenshot(display, shots, m[1]);
    }
    // A crashed web process reloads the page and the script starts over: its result, or its
    // error, would then be the second run's, so say what happened instead.
    if (/the web process ended/.test(app.output()))
      throw new Error(
        `the page's web process ended:\n${app.output().slice(-8000)}`,
      );
    const done = app.output().match(/\[qb-test\] (.*)/);
    if (done) return JSON.parse(done[1]);
    if (app.proc.exitCode !== null) break;
    await sleep(100);
  }
  throw new Error(`no result in the output:\n${app.output()}`);
}
