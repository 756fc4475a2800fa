// The image compression and conversion pages in Chromium against the real core: dropped images
// are estimated, compressed and converted; one image ends in the before/after comparison, which
// answers the pointer and the keys and loads a rewritten file afresh; two compressions running
// together hear only their own progress.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  openPage,
  pageHook as hook,
  sharedShellAndBrowser,
} from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();
const SLIDER = "前后对比：左原图，右处理后";

function picture(dir, name, ...recipe) {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  execFileSync("convert", [...recipe, path]);
  return path;
}
const swirl = (dir, name, size = "640x400", colours = "gold-purple") =>
  picture(dir, name, "-size", size, `gradient:${colours}`, "-swirl", "120");

async function openWith(tool, paths, heading) {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.waitForSelector(".qb-workspace", {
    state: "attached",
    timeout: 15000,
  });
  await hook(page, "drag-drop", { window: "main", paths, x: 800, y: 600 });
  await page
    .getByRole("dialog")
    .getByRole("button", { name: tool, exact: true })
    .click();
  await page.getByRole("heading", { name: heading }).waitFor();
  return page;
}

const slider = (page) => page.getByRole("slider", { name: SLIDER });
const sliderValue = async (page) =>
  Number(await slider(page).getAttribute("aria-valuenow"));

/** The colour at the middle of the comparison's before image, read from its loaded pixels. */
const beforeColour = (page) =>
  page.evaluate(() => {
    const img = document.querySelector(".qb-compare__before");
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return [
      ...g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data.slice(0, 3),
    ];
  });

test("two dropped images are estimated, compressed and summed up", async () => {
  const dir = join(ctx.shell.dir, "two");
  const a = swirl(dir, "a.png");
  const b = picture(
    dir,
    "b.jpg",
    "-size",
    "800x600",
    "gradient:red-blue",
    "-quality",
    "98",
  );
  const page = await openWith("压缩", [a, b], "图片压缩");
  await page.getByText(/^预计合计约 .+（可减约 \d+%） · 当前 .+$/).waitFor();
  await page.getByText("跟源图同目录").waitFor();
  // A double press queues one task.
  await page.getByRole("button", { name: "开始压缩" }).dblclick();
  await page.getByText("压缩完成").waitFor({ timeout: 30000 });
  const queued = await page.evaluate(
    () =>
      globalThis.__qb.tasks
        .getTasks()
        .filter((t) => t.kind === "image.compress").length,
  );
  assert.equal(queued, 1);
  const summary = await page
    .locator(".qb-inspector")
    .getByText(/→/)
    .textContent();
  assert.match(summary, /^[\d.]+ (KB|MB) → [\d.]+ (B|KB|MB)（减小 \d+%）$/);
  assert.ok(existsSync(join(dir, "a-压缩.png")));
  assert.ok(existsSync(join(dir, "b-压缩.jpg")));
  await page.close();
});

test("the conversion page converts what is not yet in the target and skips the rest", async () => {
  const dir = join(ctx.shell.dir, "convert");
  const a = swirl(dir, "a.png");
  const b = picture(dir, "b.jpg", "-size", "64x48", "gradient:red-blue");
  const page = await openWith("换格式", [a, b], "换格式");
  await page.getByText(/^预计约 .+（粗估） · 当前 .+$/).waitFor();
  await page.getByText(/^共 2 张 · .+ · 转成 JPG$/).waitFor();
  await page.getByRole("button", { name: "开始转换" }).click();
  await page.getByText("格式换好了", { exact: true }).waitFor({ timeout: 30000 });
  await page.getByText(/^转好了 1 张 · .+ → .+ · 跳过 1 张同格式$/).waitFor();
  await page.getByText("跳过 1 张（本来就是 JPG）").waitFor();
  assert.ok(existsSync(join(dir, "a-转换.jpg")));
  assert.ok(!existsSync(join(dir, "b-转换.jpg")));
  await page.close();
});

test("one image ends in the comparison: hold, pointer, keys, large view and fresh pixels", async () => {
  const dir = join(ctx.shell.dir, "one");
  const a = swirl(dir, "x.png", "600x400", "red-red");
  const page = await openWith("压缩", [a], "图片压缩");
  await page.getByRole("button", { name: "开始压缩" }).click();

  // A click during the hold ends the reveal under the pointer.
  await page.getByText("弄好了").waitFor({ timeout: 30000 });
  const box = await slider(page).boundingBox();
  await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  assert.equal(await sliderValue(page), 80);
  assert.equal(await slider(page).getAttribute("aria-busy"), "false");
  await page.getByText("拖这条线对照：左原图 · 右压缩后 · x.png").waitFor();
  await page.getByText(/· 主区可拖线对照$/).waitFor();

  // Keys move by 0.04 and stop at the edge.
  for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
  assert.equal(await sliderValue(page), 96);
  await page.keyboard.press("ArrowRight");
  assert.equal(await sliderValue(page), 100);
  await page.keyboard.press("ArrowLeft");
  assert.equal(await sliderValue(page), 96);
  assert.deepEqual(await beforeColour(page), [255, 0, 0]);

  // The large view: zoom with the keys, "2" shows the result alone at zoom 1.
  await page.getByRole("button", { name: "对照大图" }).click();
  const large = page.getByRole("dialog", { name: "抹除对比大图" });
  await large.waitFor();
  await page.keyboard.press("=");
  await page.keyboard.press("+");
  await large
    .getByRole("button", { name: "适应窗口 (0)" })
    .getByText("150%")
    .waitFor();
  await page.keyboard.press("2");
  await page
    .getByRole("dialog", { name: "查看处理后" })
    .getByText("100%")
    .waitFor();
  assert.equal(await page.locator(".qb-compare-large__pane").count(), 1);
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });

  // The same source rewritten in place: the next comparison shows its new pixels.
  await page.getByRole("button", { name: "再压缩一批" }).click();
  swirl(dir, "x.png", "600x400", "blue-blue");
  await hook(page, "dialog-script", { answers: [true] });
  await hook(page, "drag-drop", { window: "main", paths: [a], x: 300, y: 300 });
  await page.getByRole("button", { name: "开始压缩" }).click();
  await page.getByText("压缩完成").waitFor({ timeout: 30000 });
  await slider(page).waitFor();
  await page.waitForFunction(
    () => document.querySelector(".qb-compare__before")?.complete,
  );
  assert.deepEqual(await beforeColour(page), [0, 0, 255]);
  await page.close();
});

test("with reduced motion the divider rests at 0.45 at once, without the badge", async () => {
  const dir = join(ctx.shell.dir, "calm");
  const a = swirl(dir, "calm.png", "300x200");
  const page = await openWith("压缩", [a], "图片压缩");
  await page.emulateMedia({ reducedMotion: "reduce" });
  let badge = false;
  await page.exposeFunction("__sawBadge", () => (badge = true));
  await page.evaluate(() =>
    new MutationObserver(() => {
      if (document.querySelector(".qb-compare__badge")) globalThis.__sawBadge();
    }).observe(document.body, { subtree: true, childList: true }),
  );
  await page.getByRole("button", { name: "开始压缩" }).click();
  await page.waitForFunction(
    (name) =>
      document.querySelector(
        `[role=slider][aria-label="${name}"][aria-busy=false]`,
      ),
    SLIDER,
    { timeout: 30000 },
  );
  assert.equal(await sliderValue(page), 45);
  assert.equal(badge, false);
  await page.close();
});

test("two compressions running together hear only their own progress", async () => {
  const dir = join(ctx.shell.dir, "together");
  const first = [0, 1].map((i) => swirl(dir, `first-${i}.png`, "1600x1200"));
  const second = [0, 1, 2].map((i) =>
    swirl(dir, `second-${i}.png`, "1600x1200", "green-navy"),
  );
  const page = await openPage(ctx.browser, ctx.shell);
  const seen = await page.evaluate(
    async ({ dir, first, second }) => {
      for (let i = 0; i < 400 && !globalThis.__qb.tasks?.isReady(); i++)
        await new Promise((r) => setTimeout(r, 25));
      const queue = globalThis.__qb.tasks;
      const lines = [];
      const stop = queue.subscribe(() => {
        for (const t of queue.getTasks())
          if (t.current) lines.push([t.id, t.current]);
      });
      const params = { outputDir: dir, compressLevel: "standard" };
      const a = await queue.enqueue({
        kind: "image.compress",
        title: "a",
        inputs: first,
        params,
      });
      const b = await queue.enqueue({
        kind: "image.compress",
        title: "b",
        inputs: second,
        params,
      });
      let together = false;
      for (let i = 0; i < 2400; i++) {
        together ||= [a, b].every(
          (id) => queue.getTask(id).status === "running",
        );
        if ([a, b].every((id) => queue.getTask(id).status === "done")) break;
        await new Promise((r) => setTimeout(r, 10));
      }
      stop();
      return {
        a,
        b,
        lines,
        together,
        status: [a, b].map((id) => queue.getTask(id).status),
      };
    },
    { dir, first, second },
  );
  assert.deepEqual(seen.status, ["done", "done"]);
  assert.ok(seen.together, "the two ran at the same time");
  const of = (id) =>
    seen.lines.filter(([t]) => t === id).map(([, line]) => line);
  assert.ok(of(seen.a).some((l) => l.includes("first-")));
  assert.ok(of(seen.b).some((l) => l.includes("second-")));
  assert.ok(
    !of(seen.a).some((l) => l.includes("second-") || l.includes("/3)")),
  );
  assert.ok(!of(seen.b).some((l) => l.includes("first-") || l.includes("/2)")));
  await page.close();
});
