// Starts quillbox-web in a temporary home. Shared by the end-to-end suites and the page's unit
// tests (which call its facilities over HTTP); needs nothing but Node.
import { execFileSync, spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export const buildDir = resolve(
  process.env.QB_BUILD_DIR ?? join(import.meta.dirname, "../../build"),
);

export function tempDir(prefix = "qbe2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

/** The environment of a program run in a fresh home folder inside `dir`. */
export function homeEnv(dir, extra = {}) {
  const home = join(dir, "home");
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
    ...extra,
  };
}

// Every tool's one-time empty hint, as onboarding/hints.ts keys them.
const TOOL_HINTS = [
  "pdf-merge",
  "pdf-compress",
  "pdf-bundle",
  "pdf-split",
  "pdf-to-images",
  "pdf-extract",
  "pdf-organize",
  "pdf-rotate",
  "pdf-watermark",
  "pdf-edit",
  "image-to-pdf",
  "image-ocr",
  "image-compress",
  "image-format",
  "excel-to-csv",
  "excel-merge",
  "excel-split",
  "image-cleanup",
  "word-to-pdf",
  "excel-to-pdf",
  "ppt-to-pdf",
  "pdf-to-word",
  "file-rename",
  "text-clean",
  "text-invoice",
  "markdown-doc",
  "doc-to-md",
];

/**
 * The tours' and one-time hints' local storage: a suite's pages start without them over the page
 * or beside the texts the suites look for.
 */
export const GUIDES_SEEN = {
  "quillbox-home-guide-done-v3": "1",
  "quillbox-routes-guide-done-v2": "1",
  "quillbox.seenEmptyHints": JSON.stringify([
    "coach-search-shortcut",
    "coach-markdown-save",
    ...TOOL_HINTS,
  ]),
};

/** The spotlight tours' flags alone. */
export const TOURS_DONE = [
  "quillbox-home-guide-done-v3",
  "quillbox-routes-guide-done-v2",
];

/**
 * Marks the welcome guide done in a fresh home inside `dir`, as a returning user's database
 * would: the suites start on the workspace, not on the guide. A home with a database is left.
 */
export function seedOnboarded(dir) {
  seedOnboardedData(join(dir, "home/.local/share/com.merrowfield.quillbox"));
}

/** The same in the program's data folder `data`, for a home laid out otherwise. */
export function seedOnboardedData(data) {
  const db = join(data, "quillbox.db");
  if (existsSync(db)) return;
  mkdirSync(data, { recursive: true });
  execFileSync("sqlite3", [
    db,
    "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);" +
      "INSERT INTO app_settings VALUES ('onboarding.completed', 'true');",
  ]);
}

/**
 * Starts the browser back end; resolves with {url, origin, host, dir, dataDir, proc, output(),
 * stop()}. `dir` starts it again on the home of an earlier run (stopped with `keep`); `onboarded`
 * false keeps a fresh home fresh (the welcome guide shows); `env` adds to the program's environment.
 */
export async function startShell(
  args = [],
  { hooks = true, dir = tempDir(), onboarded = true, env: extra = {} } = {},
) {
  if (onboarded) seedOnboarded(dir);
  const urlFile = join(dir, "url");
  rmSync(urlFile, { force: true });
  const home = join(dir, "home");
  const env = homeEnv(dir, extra);
  const argv = [
    "--url-file",
    urlFile,
    ...(hooks ? ["--test-hooks"] : []),
    ...args,
  ];
  const exe = join(buildDir, "quillbox-web");
  if (!existsSync(exe))
    throw new Error(`${exe} is missing: build the project first (make build)`);
  const proc = spawn(exe, argv, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  const exited = new Promise((r) => proc.on("exit", (code) => r(code)));
  for (
    let i = 0;
    i < 400 && !existsSync(urlFile) && proc.exitCode === null;
    i++
  )
    await sleep(25);
  if (!existsSync(urlFile)) {
    proc.kill("SIGKILL");
    throw new Error(`quillbox-web did not start: ${output}`);
  }
  const url = readFileSync(urlFile, "utf8")
    .trim()
    .replace(/^QB_WEB_URL=/, "");
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    host: new URL(url).host,
    dir,
    dataDir: join(home, ".local/share", "com.merrowfield.quillbox"),
    proc,
    exited,
    output: () => output,
    async stop({ keep = false } = {}) {
      if (proc.exitCode === null) proc.kill("SIGTERM");
      await exited;
      if (!keep) rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** What the browser back end recorded of its windows (test hooks only). */
export async function shellState(shell) {
  const signIn = await fetch(shell.url, { redirect: "manual" });
  const cookie = signIn.headers.get("set-cookie").split(";")[0];
  const res = await fetch(`${shell.origin}/__qb/test/state`, {
    method: "POST",
    headers: { Cookie: cookie, Origin: shell.origin },
  });
  return res.json();
}
