// The desktop mascot's two windows in Chromium against the browser back end: a task's word goes
// from the main page to the pet page, and the pet's button runs the action in the main page.
import assert from "node:assert/strict";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";
import { shellState } from "../support/shell.mjs";

const ctx = sharedShellAndBrowser();

test("a failed automatic task speaks in the pet window; its button opens the settings in main", async () => {
  const main = await openPage(ctx.browser, ctx.shell);
  await main.evaluate(async () => {
    const qb = globalThis.__qb;
    for (
      let i = 0;
      i < 400 && !(qb.settings?.isReady() && qb.tasks?.isReady());
      i++
    )
      await new Promise((r) => setTimeout(r, 25));
    await qb.settings.setPath("behavior.mascotOnDesktop", true);
    globalThis.__spoken = [];
    qb.api.listen("desktop-pet:speak", (e) =>
      globalThis.__spoken.push(e.payload),
    );
  });
  await main.waitForFunction(
    () => !document.querySelector("[data-testid=mascot]"),
  );
  // The pet window is made after the in-window figure goes, on the lifecycle's own beat.
  let state = await shellState(ctx.shell);
  for (let i = 0; !state.windows.pet && i < 100; i++) {
    await new Promise((r) => setTimeout(r, 100));
    state = await shellState(ctx.shell);
  }
  assert.equal(state.windows.pet?.options.pageQuery, "?pet=1");

  const pet = await openPage(ctx.browser, ctx.shell, "&qbwindow=pet&pet=1");
  await pet.waitForSelector("[data-testid=pet-figure]");
  assert.equal(
    await pet.evaluate(() =>
      document.documentElement.classList.contains("desktop-pet"),
    ),
    true,
  );

  await main.evaluate(async () => {
    await globalThis.__qb.tasks.enqueue({
      kind: "image.compress",
      title: "坏图",
      inputs: ["/nonexistent/坏图.png"],
      params: {
        fromFolderWatch: true,
        outputDir: "/nonexistent/out",
        compressLevel: "standard",
      },
    });
  });
  const spoken = await main.waitForFunction(
    () => globalThis.__spoken.find((p) => p.message.startsWith("这张没成")),
    null,
    { timeout: 60000 },
  );
  const payload = await spoken.jsonValue();
  assert.equal(payload.mood, "sad");
  assert.equal(payload.bounce, false);
  assert.equal(payload.ttlMs, 7000);
  assert.equal(payload.actionLabel, "打开设置");
  assert.equal(
    await main.evaluate(() => document.querySelector(".qb-mascot-toast")),
    null,
  );

  const button = pet.locator(".qb-pet-bubble button", { hasText: "打开设置" });
  await button.click();
  await main.waitForSelector("#folder-watch", { timeout: 20000 });
  await main.close();
  await pet.close();
});
