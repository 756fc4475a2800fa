// Starts quillbox-web in a temporary home and Debian's Chromium against it.
import { rmSync } from "node:fs";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

import { GUIDES_SEEN, startShell, tempDir } from "./shell.mjs";

export { buildDir, startShell, tempDir } from "./shell.mjs";

export const chromiumPath = process.env.QB_CHROMIUM ?? "/usr/bin/chromium";

/**
 * Debian's Chromium, headless, with a fresh profile; `toured` false lets the tours and hints show,
 * `context` adds to the browser context's options.
 */
export async function startBrowser({
  toured = true,
  context: contextOptions = {},
} = {}) {
  const profile = tempDir("qbchrome-");
  const context = await chromium.launchPersistentContext(profile, {
    ...contextOptions,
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
  if (toured)
    await context.addInitScript((seen) => {
      for (const [k, v] of Object.entries(seen))
        if (localStorage.getItem(k) === null) localStorage.setItem(k, v);
    }, GUIDES_SEEN);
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

/** One shell and one browser shared by the tests of a file: started before them, stopped after. */
export function sharedShellAndBrowser(args = []) {
  const ctx = { shell: null, browser: null };
  before(async () => {
    ctx.shell = await startShell(args);
    ctx.browser = await startBrowser();
  });
  after(async () => {
    await ctx.browser?.close();
    await ctx.shell?.stop();
  });
  return ctx;
}

/** Calls a test hook of the browser back end from inside a signed-in page; resolves its answer. */
export const pageHook = (page, op, body = {}) =>
  page.evaluate(
    async ({ op, body }) => {
      const res = await fetch(`/__qb/test/${op}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`${op}: ${await res.text()}`);
      return res.json();
    },
    { op, body },
  );
