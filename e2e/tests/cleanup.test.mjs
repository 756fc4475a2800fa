// The clean-up page and its runner in Chromium against the real core: marks drawn with the
// mouse, black-out, pixelation and stripping painted on the page's canvas, object removal with
// the stand-in models, cancelling, and re-marking a result that is then rewritten in place.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { ICC, jpegWithMetadata } from "../support/jpeg.mjs";
import {
  buildDir,
  openPage,
  pageHook as hook,
  sharedShellAndBrowser,
} from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();
const MODELS = join(buildDir, "tests/inpaint/models");

function picture(dir, name, ...recipe) {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  // No gamma chunks: the page's canvas would apply them and shift every pixel.
  execFileSync("convert", [...recipe, "-strip", path]);
  return path;
}

/** The file's pixels as RGBA rows, with its size. */
function pixels(path) {
  const [w, h] = execFileSync("identify", ["-format", "%w %h", path])
    .toString()
    .split(" ")
    .map(Number);
  const data = execFileSync("convert", [path, "-depth", "8", "rgba:-"], {
    maxBuffer: 1 << 28,
  });
  const at = (x, y) => [...data.subarray((y * w + x) * 4, (y * w + x) * 4 + 4)];
  return { w, h, at, data };
}

async function openCleanup(paths) {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.setViewportSize({ width: 1200, height: 760 });
  await page.waitForSelector(".qb-workspace", { state: "attached", timeout: 15000 });
  await hook(page, "drag-drop", { window: "main", paths, x: 800, y: 600 });
  await page.getByRole("dialog").getByRole("button", { name: "去水印", exact: true }).click();
  await page.getByRole("heading", { name: "去水印" }).waitFor();
  return page;
}

/** Queues one clean-up as the page would and waits for its end; answers the task record. */
function runTask(page, inputs, params, { cancelAfterMs } = {}) {
  return page.evaluate(
    async ({ inputs, params, cancelAfterMs }) => {
      for (let i = 0; i < 400 && !globalThis.__qb.tasks?.isReady(); i++)
        await new Promise((r) => setTimeout(r, 25));
      const queue = globalThis.__qb.tasks;
      const id = await queue.enqueue({ kind: "image.cleanup", title: "t", inputs, params });
      if (cancelAfterMs !== undefined) {
        for (let i = 0; i < 2000 && queue.getTask(id).status !== "running"; i++)
          await new Promise((r) => setTimeout(r, 10));
        await new Promise((r) => setTimeout(r, cancelAfterMs));
        await queue.cancel(id);
      }
      for (let i = 0; i < 6000; i++) {
        const t = queue.getTask(id);
        if (["done", "failed", "canceled"].includes(t.status)) return t;
        await new Promise((r) => setTimeout(r, 20));
      }
      return queue.getTask(id);
    },
    { inputs, params, cancelAfterMs },
  );
}

const invoke = (page, command, args = {}) =>
  page.evaluate(({ command, args }) => globalThis.__qb.api.invoke(command, args), {
    command,
    args,
  });

test("canvas treatments paint exactly the marked pixels", async () => {
  const dir = join(ctx.shell.dir, "paint");
  const src = picture(dir, "grid.png", "-size", "200x100", "pattern:checkerboard", "-scale", "200x100");
  const page = await openPage(ctx.browser, ctx.shell);
  const out = join(dir, "out");
  // A rectangle under one pixel wide is not painted; a one-point stroke is a disc.
  const black = await runTask(page, [src], {
    outputDir: out,
    mode: "blackout",
    regions: [
      { x: 0.1, y: 0.1, w: 0.004, h: 0.5 },
      { x: 0.5, y: 0.5, w: 0, h: 0, brush: { points: [{ x: 0.5, y: 0.5 }], radiusNorm: 0.05 } },
    ],
  });
  assert.equal(black.status, "done", black.error);
  const before = pixels(src);
  const b = pixels(join(out, "grid.cleaned.png"));
  assert.deepEqual(b.at(20, 30), before.at(20, 30), "sub-pixel rectangle left alone");
  assert.deepEqual(b.at(100, 50).slice(0, 3), [0, 0, 0]);
  assert.deepEqual(b.at(108, 50).slice(0, 3), [0, 0, 0], "radius 10 px reaches 8 px right");
  assert.deepEqual(b.at(107, 57), before.at(107, 57), "outside the disc");
  assert.deepEqual(b.at(113, 50), before.at(113, 50));

  // A mosaic stroke changes only the pixels under it, never the rest of its box.
  const stroke = { points: [{ x: 0.2, y: 0.2 }, { x: 0.8, y: 0.8 }], radiusNorm: 0.02 };
  const mos = await runTask(page, [src], {
    outputDir: join(dir, "mosaic"),
    mode: "mosaic",
    mosaicBlock: 8,
    regions: [{ x: 0.18, y: 0.16, w: 0.64, h: 0.68, brush: stroke }],
  });
  assert.equal(mos.status, "done", mos.error);
  const m = pixels(join(dir, "mosaic", "grid.cleaned.png"));
  let changedFar = 0;
  let changedNear = 0;
  for (let y = 0; y < 100; y++)
    for (let x = 0; x < 200; x++) {
      if (m.at(x, y).join() === before.at(x, y).join()) continue;
      // Distance from the stroke's centre line, in pixels.
      const t = Math.max(0, Math.min(1, ((x - 40) * 120 + (y - 20) * 60) / (120 ** 2 + 60 ** 2)));
      const d = Math.hypot(x - (40 + 120 * t), y - (20 + 60 * t));
      if (d > 5.5) changedFar++;
      else changedNear++;
    }
  assert.equal(changedFar, 0, "no pixel off the stroke changed");
  assert.ok(changedNear > 100, `the stroke was pixelated (${changedNear})`);
  await page.close();
});

test("stripping drops EXIF and ICC; an upright-marked rotated JPEG is treated in place", async () => {
  const dir = join(ctx.shell.dir, "strip");
  // Stored 300 × 200, shown 200 × 300 (orientation 6): the top band as shown is the stored left.
  const src = jpegWithMetadata(
    picture(dir, "photo.jpg", "-size", "300x200", "xc:#3c8c50", "-quality", "95"),
    6,
  );
  const page = await openPage(ctx.browser, ctx.shell);
  const stripped = await runTask(page, [src], { outputDir: join(dir, "s"), mode: "stripMeta" });
  assert.equal(stripped.status, "done", stripped.error);
  const bytes = readFileSync(join(dir, "s", "photo.cleaned.jpg"));
  // The engine may tag its own output as sRGB; nothing of the source's blocks may follow.
  assert.equal(bytes.includes("Exif"), false);
  assert.equal(bytes.includes(readFileSync(ICC).subarray(0, 400)), false);
  const upright = pixels(join(dir, "s", "photo.cleaned.jpg"));
  assert.deepEqual([upright.w, upright.h], [200, 300]);

  const band = { x: 0, y: 0, w: 1, h: 0.2 };
  const black = await runTask(page, [src], {
    outputDir: join(dir, "b"),
    mode: "blackout",
    regions: [band],
  });
  assert.equal(black.status, "done", black.error);
  const b = pixels(join(dir, "b", "photo.cleaned.jpg"));
  assert.deepEqual([b.w, b.h], [200, 300]);
  assert.ok(b.at(100, 20).slice(0, 3).every((v) => v < 16), "top band black");
  assert.ok(b.at(100, 200)[1] > 100, "the rest green");

  await invoke(page, "install_inpaint_extension_from_path", {
    path: join(MODELS, "fill_padded.onnx"),
    version: null,
  });
  const erased = await runTask(page, [src], {
    outputDir: join(dir, "e"),
    mode: "aiErase",
    regions: [band],
  });
  assert.equal(erased.status, "done", erased.error);
  const e = pixels(join(dir, "e", "photo.cleaned.jpg"));
  assert.deepEqual([e.w, e.h], [200, 300]);
  const [r, g, bl] = e.at(100, 20);
  assert.ok(r > 200 && g < 60 && bl > 200, `top band magenta: ${[r, g, bl]}`);
  assert.ok(e.at(100, 200)[1] > 100, "the rest green");
  await page.close();
});

test("a failing first file leaves a done task with one worded failure", async () => {
  const dir = join(ctx.shell.dir, "mixed");
  mkdirSync(dir, { recursive: true });
  const broken = join(dir, "broken.png");
  writeFileSync(broken, "not an image");
  const good = picture(dir, "good.png", "-size", "64x64", "xc:white");
  const page = await openPage(ctx.browser, ctx.shell);
  const regions = [{ x: 0, y: 0, w: 0.5, h: 0.5 }];
  const task = await runTask(page, [broken, good], {
    outputDir: join(dir, "out"),
    mode: "blackout",
    regionsByPath: { [broken]: regions, [good]: regions },
  });
  assert.equal(task.status, "done", task.error);
  assert.equal(task.params.cleanupSuccessCount, 1);
  assert.deepEqual(task.params.cleanupFailures, [
    { path: broken, error: "这张图打不开，换一张试试" },
  ]);
  assert.equal(task.output, join(dir, "out", "good.cleaned.png"));
  await page.close();
});

test("cancelling a slow erase ends the task cancelled and writes nothing", async () => {
  const dir = join(ctx.shell.dir, "slow");
  const src = picture(dir, "big.png", "-size", "600x400", "gradient:red-blue");
  const page = await openPage(ctx.browser, ctx.shell);
  await invoke(page, "install_inpaint_extension_from_path", {
    path: join(MODELS, "slow_padded.onnx"),
    version: null,
  });
  const regions = [0.1, 0.4, 0.7].map((x) => ({ x, y: 0.1, w: 0.15, h: 0.2 }));
  const task = await runTask(
    page,
    [src],
    { outputDir: join(dir, "out"), mode: "aiErase", regions },
    { cancelAfterMs: 400 },
  );
  assert.equal(task.status, "canceled");
  assert.equal(existsSync(join(dir, "out", "big.cleaned.png")), false);
  await page.close();
});

test("the page marks with the mouse, erases, and re-marks the result in place", async () => {
  const dir = join(ctx.shell.dir, "page");
  const src = picture(dir, "sign.png", "-size", "1600x1200", "xc:#4060a0");
  const setup = await openPage(ctx.browser, ctx.shell);
  await invoke(setup, "install_inpaint_extension_from_path", {
    path: join(MODELS, "fill_padded.onnx"),
    version: null,
  });
  await setup.close();
  const page = await openCleanup([src]);
  // The panel reads the acceleration before any erase.
  await page.getByText("本机加速：CPU").first().waitFor();
  const overlay = page.getByTestId("mark-overlay");
  await overlay.waitFor();
  // Measured afresh at each use: buttons that come and go may move the stage.
  const at = async (x, y) => {
    const box = await overlay.boundingBox();
    return [box.x + x * box.width, box.y + y * box.height];
  };

  // A brush stroke.
  await page.mouse.move(...(await at(0.3, 0.5)));
  await page.mouse.down();
  await page.mouse.move(...(await at(0.4, 0.55)), { steps: 5 });
  await page.mouse.move(...(await at(0.5, 0.5)), { steps: 5 });
  await page.mouse.up();
  await page.getByText("已标 1 处").waitFor();
  // A rectangle dragged from near the left edge snaps to x = 0.
  await page.getByRole("radio", { name: "框选" }).or(page.getByRole("button", { name: "框选" })).first().click();
  await page.mouse.move(...(await at(0.01, 0.1)));
  await page.mouse.down();
  await page.mouse.move(...(await at(0.25, 0.3)), { steps: 5 });
  await page.mouse.up();
  await page.getByText("已标 2 处 · 点抹掉一次清完").waitFor();
  // The eraser takes the stroke away; Ctrl+Z brings it back, Ctrl+Shift+Z removes it again.
  await page.getByRole("radio", { name: "橡皮" }).or(page.getByRole("button", { name: "橡皮" })).first().click();
  await page.mouse.move(...(await at(0.4, 0.53)));
  await page.mouse.down();
  await page.mouse.up();
  await page.getByText("已标 1 处", { exact: true }).waitFor();
  await page.keyboard.press("Control+z");
  await page.getByText("已标 2 处 · 点抹掉一次清完").waitFor();
  await page.keyboard.press("Control+Shift+z");
  await page.getByText("已标 1 处", { exact: true }).waitFor();
  const marks = await page.evaluate(() =>
    [...document.querySelectorAll(".qb-marks__rect > rect:first-child")].map((r) => [
      Number(r.getAttribute("x")),
      Number(r.getAttribute("width")),
    ]),
  );
  assert.equal(marks.length, 1);
  assert.equal(marks[0][0], 0, "snapped to the left edge");

  // Ctrl+wheel zooms around the pointer: once the image overflows the view, the image point
  // under the pointer stays put.
  const [px, py] = await at(0.55, 0.55);
  await page.mouse.move(px, py);
  const wheel = async (percent) => {
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await page.getByRole("button", { name: "适应窗口" }).getByText(percent).waitFor();
    await page.waitForTimeout(200);
  };
  await wheel("125%");
  await wheel("150%");
  const under = async () => {
    const b = await overlay.boundingBox();
    return [(px - b.x) / b.width, (py - b.y) / b.height];
  };
  const held = await under();
  await wheel("175%");
  const now = await under();
  assert.ok(Math.abs(now[0] - held[0]) < 0.01 && Math.abs(now[1] - held[1]) < 0.01, `${held} → ${now}`);
  // Space and a drag pan the view.
  const scroller = page.locator(".qb-marks__scroll");
  const scrolled = () => scroller.evaluate((e) => [e.scrollLeft, e.scrollTop]);
  const start = await scrolled();
  await page.keyboard.down(" ");
  await page.mouse.move(px, py);
  await page.mouse.down();
  await page.mouse.move(px - 60, py - 40, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up(" ");
  const panned = await scrolled();
  assert.ok(panned[0] > start[0] || panned[1] > start[1], `panned ${start} → ${panned}`);
  await page.getByRole("button", { name: "适应窗口" }).click();

  // Erase, then mark the result again: the second erase rewrites the same file.
  await page.getByRole("button", { name: /^抹掉/ }).click();
  await page.getByText("抹干净了。", { exact: true }).waitFor({ timeout: 60000 });
  const result = join(dir, "sign.cleaned.png");
  assert.ok(existsSync(result));
  assert.ok(pixels(result).at(160, 240)[1] < 60, "the rectangle is magenta");
  await page.getByRole("button", { name: "再抹一处" }).click();
  await overlay.waitFor();
  const box2 = await overlay.boundingBox();
  await page.mouse.move(box2.x + box2.width * 0.7, box2.y + box2.height * 0.7);
  await page.mouse.down();
  await page.mouse.move(box2.x + box2.width * 0.8, box2.y + box2.height * 0.8, { steps: 4 });
  await page.mouse.up();
  await page.getByRole("button", { name: /^抹掉/ }).click();
  await page.getByText("抹干净了。", { exact: true }).waitFor({ timeout: 60000 });
  assert.equal(existsSync(join(dir, "sign.cleaned-2.png")), false);
  const twice = pixels(result);
  assert.ok(twice.at(160, 240)[1] < 60 && twice.at(1200, 900)[1] < 60, "both places erased");
  // The comparison's before side is the first source, not the result itself.
  const before = await page.locator(".qb-compare__before").getAttribute("src");
  assert.ok(before.includes("sign.png") && !before.includes("sign.cleaned"), before);
  await page.close();
});
