// The image pages in the real window (GTK + WebKitGTK under Xvfb): dropped images are compressed
// with an estimate and a summary, one image ends in the before/after comparison and its large
// view, and the conversion page converts. With QB_SHOTS set, each step is photographed there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  followSteps,
  PAGE_HELPERS,
  pageScript,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;

const HELPERS = `
  ${PAGE_HELPERS}
  // Software painting under Xvfb takes seconds for a large image: wait before a screenshot.
  const step = async (name) => { console.log("[qb-step] " + name); await sleep(${shots ? 7000 : 0}); };
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  const text = () => document.body.textContent;
`;

test("the image pages compress, compare and convert dropped images in the real window", async () => {
  let pics;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      pics = join(dir, "pics");
      mkdirSync(pics, { recursive: true });
      const make = (name, ...recipe) =>
        execFileSync("convert", [...recipe, join(pics, name)]);
      make(
        "海报.png",
        "-size",
        "900x600",
        "gradient:gold-purple",
        "-swirl",
        "160",
      );
      make(
        "照片.jpg",
        "-size",
        "1200x800",
        "plasma:red-blue",
        "-blur",
        "0x2",
        "-quality",
        "97",
      );
      make(
        "单张.png",
        "-size",
        "800x500",
        "gradient:#3370ff-#ffd591",
        "-swirl",
        "200",
      );
      make("图标.bmp", "-size", "320x240", "gradient:green-yellow");
      const p = (n) => JSON.stringify(join(pics, n));
      return pageScript(`async () => {
        ${HELPERS}
        const result = {};
        await openTool("图片压缩");
        let zone = await until("drop zone", () => document.querySelector(".qb-uploader"));
        await drop([${p("海报.png")}, ${p("照片.jpg")}], zone);
        result.estimate = (await until("estimate", () => [...document.querySelectorAll(".qb-image-page__estimate")].find((e) => e.textContent.startsWith("预计")))).textContent;
        await step("compress-two-estimate");
        byText("button", "开始压缩").click();
        await until("compressed", () => byText("button", "再压缩一批"), 60000);
        result.summary = document.querySelector(".qb-inspector").textContent;
        await step("compress-two-done");

        byText("button", "再压缩一批").click();
        zone = await until("drop zone again", () => document.querySelector(".qb-uploader"));
        await drop([${p("单张.png")}], zone);
        await until("one row", () => document.querySelectorAll(".qb-uploader__row").length === 1);
        byText("button", "开始压缩").click();
        const slider = await until("comparison", () => document.querySelector('[role=slider][aria-busy="false"]'), 60000);
        await step("compare-card");
        for (let i = 0; i < 5; i++) key(slider, "ArrowRight");
        await sleep(100);
        result.afterKeys = slider.getAttribute("aria-valuenow");
        await step("compare-card-moved");
        byText("button", "对照大图").click();
        await until("large view", () => document.querySelector('[role=dialog][aria-label="抹除对比大图"]'));
        await step("compare-large");
        const rect = (sel) => { const e = document.querySelector(sel); if (!e) return null; const r = e.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; };
        key(document.body, "2");
        await until("result alone", () => document.querySelector('[role=dialog][aria-label="查看处理后"]'));
        key(document.body, "+");
        key(document.body, "+");
        await step("compare-large-after-zoomed");
        await sleep(100);
        result.zoomed = [rect(".qb-compare-large__scroll img")[0], rect(".qb-compare-large__scroll")[0]];
        key(document.body, "Escape");
        await until("closed", () => !document.querySelector("[role=dialog]"));
        byText("button", "返回").click();

        await openTool("换格式");
        zone = await until("format drop zone", () => document.querySelector(".qb-uploader"));
        await drop([${p("海报.png")}, ${p("照片.jpg")}, ${p("图标.bmp")}], zone);
        result.formatEstimate = (await until("format estimate", () => [...document.querySelectorAll(".qb-image-page__estimate")].find((e) => e.textContent.startsWith("预计")))).textContent;
        await step("format-estimate");
        byText("button", "开始转换").click();
        await until("converted", () => byText("button", "再转一批"), 60000);
        result.formatDone = text().match(/转好了 [^跳]*跳过 \\d+ 张同格式/)?.[0];
        await step("format-done");
        return result;
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 240000);
    assert.equal(r.error, undefined, r.error);
    assert.match(r.estimate, /^预计合计约 .+（可减约 \d+%） · 当前 .+$/);
    assert.match(r.summary, /（减小 \d+%）/);
    assert.equal(r.afterKeys, "65");
    // Zoomed above 1 the result alone is 1.5 × its pane wide.
    assert.ok(
      Math.abs(r.zoomed[0] / r.zoomed[1] - 1.5) < 0.01,
      String(r.zoomed),
    );
    assert.match(r.formatEstimate, /（粗估） · 当前 /);
    assert.match(r.formatDone, /^转好了 2 张 · .+ · 跳过 1 张同格式$/);
    for (const name of [
      "海报-压缩.png",
      "照片-压缩.jpg",
      "单张-压缩.png",
      "海报-转换.jpg",
      "图标-转换.jpg",
    ])
      assert.ok(existsSync(join(pics, name)), name);
  } finally {
    await app.stop();
  }
});
