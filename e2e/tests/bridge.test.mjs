import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { openPage, startBrowser, startShell } from "../support/harness.mjs";

const suite = readFileSync(new URL("../support/bridge-suite.js", import.meta.url), "utf8");
let shell, browser;

before(async () => {
  shell = await startShell();
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await shell?.stop();
});

test("the page boots in the main window with its document as specified", async () => {
  const page = await openPage(browser, shell);
  assert.equal(await page.title(), "砚帆 · 本地办公");
  assert.equal(await page.getAttribute("html", "lang"), "zh-CN");
  assert.equal(await page.getAttribute("html", "data-density"), "comfortable");
  assert.equal(await page.evaluate(() => globalThis.__qb.api.currentWindowLabel), "main");
  assert.equal(await page.evaluate(() => window.isSecureContext), true);
  await page.close();
});

test("the bridge suite passes through the browser back end", async () => {
  const page = await openPage(browser, shell);
  await page.addScriptTag({ content: suite }).catch(() => {});
  // The page's policy refuses inline scripts, so the suite is evaluated through the driver.
  const results = await page.evaluate(async ({ source, dir }) => {
    (0, eval)(source);
    return globalThis.qbBridgeSuite({ dir });
  }, { source: suite, dir: `${shell.dir}/home/files` });
  assert.deepEqual(results.failures, []);
  assert.equal(results.failed, 0);
  assert.ok(results.passed >= 9);
  await page.close();
});

test("a second window hears the events of the first", async () => {
  const main = await openPage(browser, shell);
  const pet = await openPage(browser, shell, "&qbwindow=pet");
  assert.equal(await pet.evaluate(() => globalThis.__qb.api.currentWindowLabel), "pet");
  const heard = pet.evaluate(
    () =>
      new Promise((resolve) => {
        globalThis.__qb.api.listen("desktop-pet:cmd", (e) => resolve(e.payload)).then(() => {
          globalThis.petListening = true;
        });
      }),
  );
  await pet.waitForFunction(() => globalThis.petListening === true);
  await main.evaluate(() => globalThis.__qb.api.emit("desktop-pet:cmd", { cmd: "show-main" }));
  assert.deepEqual(await heard, { cmd: "show-main" });
  await main.close();
  await pet.close();
});
