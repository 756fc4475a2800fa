// `make install` into a temporary prefix, the desktop entry as a desktop uses it (validation, the
// MIME table, "Open With" under Xvfb), the installed program on its own, and `make uninstall`.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, test } from "node:test";

import { pageScript, startDesktop, startXvfb, visibleWindows } from "../support/desktop.mjs";
import { writePdf } from "../support/pdf.mjs";
import { buildDir, tempDir } from "../support/shell.mjs";

const top = resolve(import.meta.dirname, "../..");
const APP = "com.merrowfield.quillbox";
const SUFFIXES = [
  ".pdf",
  ".png",
  ".jpg",
  ".jpeg",
  ".webp",
  ".gif",
  ".bmp",
  ".md",
  ".markdown",
  ".xlsx",
  ".xls",
  ".docx",
  ".doc",
  ".pptx",
  ".ppt",
];
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const CHOOSER = "想让我怎么处理这些文件？";

const root = tempDir("qbinstall-");
// A space in the prefix: the entry's Exec line must quote the program's path.
const prefix = join(root, "my apps", ".local");
const installed = join(prefix, "bin", "quillbox");
const entry = join(prefix, "share", "applications", `${APP}.desktop`);
const files = join(root, "files");
// The desktop's view of the user: data (and so the entries) in the prefix, nothing else shared.
const env = {
  ...Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^(MAKE|MFLAGS)/.test(k))),
  HOME: join(root, "home"),
  XDG_DATA_HOME: join(prefix, "share"),
  XDG_CONFIG_HOME: join(root, "home", ".config"),
  XDG_CACHE_HOME: join(root, "home", ".cache"),
  XDG_DATA_DIRS: "/usr/share",
  XDG_CURRENT_DESKTOP: "",
  DESKTOP_STARTUP_ID: "",
  XDG_ACTIVATION_TOKEN: "",
};

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => {
  await x?.stop();
  // Web processes outlive the program for a moment and may still write their caches there.
  try {
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch {}
});

const run = (cmd, args, extra = {}) => spawnSync(cmd, args, { env: { ...env, ...extra }, encoding: "utf8", cwd: top });
// The launched program keeps whatever output it inherits: a file, so that nothing waits on it.
function gioLaunch(...args) {
  const log = join(root, "launch.log");
  const fd = openSync(log, "a");
  try {
    const r = spawnSync("gio", ["launch", entry, ...args], {
      env: { ...env, DISPLAY: x.display, WAYLAND_DISPLAY: "" },
      stdio: ["ignore", fd, fd],
    });
    return { status: r.status, output: readFileSync(log, "utf8") };
  } finally {
    closeSync(fd);
  }
}
const make = (target) => run("make", ["-s", "-o", "build", target, `BUILD=${buildDir}`, `PREFIX=${prefix}`]);

// The program's data folder: the user's, not the install's.
const DATA = join("share", APP);

// Every file and folder under `dir` with its content, to compare before and after; the data
// folder only by its name.
function snapshot(dir, into = {}, rel = "") {
  for (const name of readdirSync(join(dir, rel))) {
    const path = join(rel, name);
    if (statSync(join(dir, path)).isDirectory()) {
      into[`${path}/`] = "";
      if (path !== DATA) snapshot(dir, into, path);
    } else {
      into[path] = readFileSync(join(dir, path), "utf8");
    }
  }
  return into;
}

// The running processes of the installed program.
function installedProcesses() {
  return readdirSync("/proc")
    .filter((n) => /^\d+$/.test(n))
    .filter((n) => {
      try {
        return readlinkSync(`/proc/${n}/exe`) === installed;
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function waitFor(check, ms, what) {
  for (let waited = 0; waited < ms; waited += 50) {
    const v = check();
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function pngSize(path) {
  const b = readFileSync(path);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

test("make install, Open With and make uninstall", async (t) => {
  // What was there before: another program and its entry, with the MIME table they made.
  mkdirSync(join(prefix, "bin"), { recursive: true });
  mkdirSync(join(prefix, "share", "applications"), { recursive: true });
  mkdirSync(files, { recursive: true });
  writeFileSync(join(prefix, "bin", "other-tool"), "#!/bin/sh\n", { mode: 0o755 });
  writeFileSync(
    join(prefix, "share", "applications", "other.desktop"),
    `[Desktop Entry]\nType=Application\nName=Other\nExec="${prefix}/bin/other-tool" %f\nMimeType=application/pdf;\n`,
  );
  execFileSync("update-desktop-database", [join(prefix, "share", "applications")]);
  const before = snapshot(prefix);

  await t.test("writes the program, its private runtime, a valid entry and the icons", () => {
    const r = make("install");
    assert.equal(r.status, 0, r.stderr);
    const check = run("desktop-file-validate", [entry]);
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.doesNotMatch(check.stdout + check.stderr, /error:|warning:/);
    const text = readFileSync(entry, "utf8");
    assert.match(text, new RegExp(`^Exec="${installed}" %F$`, "m"));
    assert.match(text, /^Name=砚帆$/m);
    assert.match(text, new RegExp(`^Icon=${APP}$`, "m"));
    assert.match(text, new RegExp(`^StartupWMClass=${APP}$`, "m"));
    const icons = join(prefix, "share", "icons", "hicolor");
    for (const size of ICON_SIZES)
      assert.deepEqual(pngSize(join(icons, `${size}x${size}`, "apps", `${APP}.png`)), [size, size]);
    assert.ok(existsSync(join(icons, "scalable", "apps", `${APP}.svg`)));
    // The runtime is found beside the program, never in the build tree.
    const dynamic = execFileSync("readelf", ["-d", installed], { encoding: "utf8" });
    assert.match(dynamic, /\$ORIGIN\/\.\.\/lib\/quillbox/);
    assert.ok(!dynamic.includes(buildDir));
    assert.ok(existsSync(join(prefix, "lib", "quillbox", "libonnxruntime.so.1")));
  });

  await t.test("every openable type offers the program, and it can be the default", () => {
    const globs = readFileSync("/usr/share/mime/globs2", "utf8");
    for (const suffix of SUFFIXES) {
      // Every type the desktop gives a file of that name.
      const types = [...globs.matchAll(new RegExp(`^\\d+:([^:]+):\\*\\${suffix}(:|$)`, "gm"))].map((m) => m[1]);
      assert.ok(types.length > 0, suffix);
      for (const type of types) {
        const apps = run("gio", ["mime", type]).stdout;
        assert.match(
          apps.split("Registered applications:")[1] ?? "",
          new RegExp(`\\b${APP}\\.desktop\\b`),
          `${suffix} ${type}`,
        );
      }
    }
    // The default as xdg-mime sets it and file managers read it (xdg-mime's own query cannot
    // read folders whose names hold a space).
    for (const app of ["other.desktop", `${APP}.desktop`]) {
      assert.equal(run("xdg-mime", ["default", app, "application/pdf"]).status, 0);
      assert.match(run("gio", ["mime", "application/pdf"]).stdout, new RegExp(`^Default application .*: ${app}$`, "m"));
    }
  });

  await t.test("the entry starts the installed program with the file; a later launch hands over", async () => {
    const pdf = join(files, "合同 草稿.pdf");
    writePdf(pdf);
    const display = { DISPLAY: x.display };
    const first = gioLaunch(pdf);
    assert.equal(first.status, 0, first.output);
    let pid;
    try {
      const [w] = await waitFor(
        () => visibleWindows(x.display, "砚帆").length && visibleWindows(x.display, "砚帆"),
        30000,
        "the window",
      );
      pid = Number(execFileSync("xdotool", ["getwindowpid", w], { env: { ...env, ...display } }).toString());
      assert.deepEqual(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1), [installed, pdf]);
      assert.ok(
        readFileSync(`/proc/${pid}/maps`, "utf8").includes(join(prefix, "lib", "quillbox", "libonnxruntime.so.1")),
      );
      const props = execFileSync("xprop", ["-id", w, "WM_CLASS", "_NET_WM_ICON"], {
        env: { ...env, ...display },
      }).toString();
      assert.match(props, new RegExp(`WM_CLASS\\(STRING\\) = "${APP}", "${APP}"`));
      assert.match(props, /Icon \(\d+ x \d+\)/);

      const again = gioLaunch(join(files, "b.md"));
      assert.equal(again.status, 0, again.output);
      // The later launch ends once it handed over; one program, one window.
      await waitFor(() => installedProcesses().length === 1, 10000, "the later launch to end");
      assert.deepEqual(installedProcesses(), [pid]);
      assert.equal(visibleWindows(x.display, "砚帆").length, 1);
    } finally {
      for (const p of installedProcesses()) process.kill(p, "SIGTERM");
      await waitFor(() => installedProcesses().length === 0, 10000, "the program to end");
    }
  });

  await t.test("in the running program the file reaches the chooser, and text is recognised", async () => {
    const pdf = join(files, "发票.pdf");
    writePdf(pdf);
    const lines = join(files, "lines.txt");
    writeFileSync(lines, "砚帆本地识别\nInvoice 2024");
    const image = join(files, "lines.png");
    execFileSync("pango-view", [
      "--no-display",
      "-q",
      "--font",
      "Noto Sans CJK SC 28",
      "--dpi",
      "96",
      "--margin",
      "24",
      "--background",
      "white",
      "--foreground",
      "black",
      "-o",
      image,
      lines,
    ]);
    // The launch before may have ended between making the database and writing its first
    // setting: that home is a first start, and the welcome guide would hold the file back.
    mkdirSync(join(prefix, DATA), { recursive: true });
    execFileSync("sqlite3", [
      join(prefix, DATA, "quillbox.db"),
      "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);" +
        "INSERT OR REPLACE INTO app_settings VALUES ('onboarding.completed', 'true');",
    ]);
    const app = startDesktop(x.display, [], {
      exe: installed,
      env,
      script: () =>
        pageScript(`async () => {
          const api = globalThis.__qb.api;
          const opened = [];
          await api.listen("app-open-files", (e) => opened.push(e.payload));
          const progress = [];
          await api.listen("ocr-progress", (e) => progress.push(e.payload.message));
          const [ocr] = await api.invoke("ocr_images", { paths: [${JSON.stringify(image)}], language: "zh" });
          console.log("[qb-ready] listening");
          const chooser = () => [...document.querySelectorAll("[role=dialog]")].some((d) => d.textContent.includes(${JSON.stringify(CHOOSER)}));
          // By the clock, not by turns: a loaded machine stretches every turn.
          const until = Date.now() + 60000;
          while (Date.now() < until && !(opened.length && chooser())) await new Promise((r) => setTimeout(r, 20));
          return { opened, chooser: chooser(), ocr, progress };
        }`),
    });
    try {
      await app.waitFor(/\[qb-ready\] listening/, 60000);
      const launch = gioLaunch(pdf);
      assert.equal(launch.status, 0, launch.output);
      const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 90000))[1]);
      assert.deepEqual(r.opened, [[pdf]]);
      assert.equal(r.chooser, true);
      assert.equal(r.ocr.success, true, r.ocr.error);
      assert.deepEqual(r.ocr.lines, ["砚帆本地识别", "Invoice 2024"]);
      assert.ok(r.progress.includes("使用安装包内置模型"), r.progress.join(" / "));
      // A launch that carries a launcher's startup id hands over just the same.
      const withId = run(installed, [pdf], { DISPLAY: x.display, DESKTOP_STARTUP_ID: "launcher-7_TIME1234" });
      assert.equal(withId.status, 0, withId.stderr);
      assert.equal(app.proc.exitCode, null);
    } finally {
      await app.stop();
    }
  });

  await t.test("make uninstall leaves the prefix as it was, the user's data aside", () => {
    const r = make("uninstall");
    assert.equal(r.status, 0, r.stderr);
    const after = snapshot(prefix);
    // The program's data folder, made by running it, stays.
    assert.ok(`${DATA}/` in after);
    delete after[`${DATA}/`];
    assert.deepEqual(after, before);
  });
});
