// Starts quillbox-web in a temporary home and Debian's Chromium against it.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { chromium } from "playwright-core";

export const buildDir = resolve(process.env.QB_BUILD_DIR ?? join(import.meta.dirname, "../../build"));
export const chromiumPath = process.env.QB_CHROMIUM ?? "/usr/bin/chromium";

export function tempDir(prefix = "qbe2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

/** Starts the browser back end; resolves with {url, origin, host, dir, proc, output(), stop()}. */
export async function startShell(args = [], { hooks = true } = {}) {
  const dir = tempDir();
  const urlFile = join(dir, "url");
  const home = join(dir, "home");
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
  };
  const argv = ["--url-file", urlFile, ...(hooks ? ["--test-hooks"] : []), ...args];
  const proc = spawn(join(buildDir, "quillbox-web"), argv, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  const exited = new Promise((r) => proc.on("exit", (code) => r(code)));
  for (let i = 0; i < 200 && !existsSync(urlFile); i++) await sleep(25);
  const url = readFileSync(urlFile, "utf8").trim().replace(/^QB_WEB_URL=/, "");
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    host: new URL(url).host,
    dir,
    proc,
    exited,
    output: () => output,
    async stop() {
      if (proc.exitCode === null) proc.kill("SIGTERM");
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Debian's Chromium, headless, with a fresh profile. */
export async function startBrowser() {
  const profile = tempDir("qbchrome-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Opens the page of a running shell in a new tab, signed in with its token. */
export async function openPage(browser, shell, query = "") {
  const page = await browser.context.newPage();
  page.on("console", (m) => {
    if (m.type() === "error") console.error(`[page] ${m.text()}`);
  });
  await page.goto(shell.url + query);
  await page.waitForFunction(() => globalThis.__qb?.api !== undefined);
  return page;
}
