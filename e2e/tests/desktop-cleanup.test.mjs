// The clean-up page in the real window (GTK + WebKitGTK under Xvfb): marks drawn on WebP and BMP
// images are blacked out into files of their own formats, a PNG is pixelated, and a JPEG is
// erased with the stand-in model and marked and erased again in place. With QB_SHOTS set, each
// step is photographed there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { ICC, jpegWithMetadata } from "../support/jpeg.mjs";
import { buildDir } from "../support/shell.mjs";
import { followSteps, pageScript, startDesktop, startXvfb } from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;
const MODEL = join(buildDir, "tests/inpaint/models/fill_padded.onnx");

const HELPERS = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, fn, ms = 30000) => {
    for (let t = 0; t < ms; t += 50) { const v = fn(); if (v) return v; await sleep(50); }
    throw new Error("timed out: " + what + " · " + document.body.textContent.slice(0, 400));
  };
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
  const startsWith = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim().startsWith(text));
  const step = async (name) => { console.log("[qb-step] " + name); await sleep(${shots ? 7000 : 0}); };
  const drop = async (paths) => {
    const el = await until("drop zone", () => document.querySelector(".qb-uploader"));
    const r = el.getBoundingClientRect();
    const p = { x: Math.round((r.left + r.width / 2) * devicePixelRatio), y: Math.round((r.top + r.height / 2) * devicePixelRatio) };
    await globalThis.__qb.api.emit("__qb:drag-drop", { type: "drop", paths, position: p });
  };
  const openTool = async (name) => {
    const card = await until(name, () => [...document.querySelectorAll("button, a, [role=button]")].find((b) => b.textContent.includes(name)));
    card.click();
  };
  const pointer = (type, x, y) => {
    const o = document.querySelector("[data-testid=mark-overlay]");
    const r = o.getBoundingClientRect();
    o.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: r.left + x * r.width, clientY: r.top + y * r.height }));
  };
  const gesture = async (points) => {
    await until("stage", () => document.querySelector("[data-testid=mark-overlay]"));
    pointer("pointerdown", ...points[0]);
    for (const p of points.slice(1)) { await sleep(20); pointer("pointermove", ...p); }
    await sleep(20);
    pointer("pointerup", ...points.at(-1));
    await sleep(50);
  };
  const tool = async (name) => (await until("tool " + name, () => byText("[role=radio]", name))).click();
  const more = async (label) => {
    if (!byText("button", label)) startsWith("button", "更多").click();
    (await until(label, () => byText(".qb-cleanup-more button", label))).click();
  };
  const status = () => document.querySelector(".qb-cleanup__status")?.textContent;
  const waitDone = (title) => until(title, () => [...document.querySelectorAll(".qb-inspector *")].find((e) => e.textContent.trim() === title), 90000);
`;

test("marks are blacked out, pixelated and erased in the real window", async () => {
  let pics;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      pics = join(dir, "pics");
      mkdirSync(pics, { recursive: true });
      const make = (name, ...recipe) => execFileSync("convert", [...recipe, join(pics, name)]);
      make("海报.webp", "-size", "1200x800", "gradient:gold-purple", "-swirl", "160");
      make("图标.bmp", "-size", "900x600", "plasma:red-blue", "-blur", "0x2");
      make("截图.png", "-size", "1000x700", "gradient:#3370ff-#ffd591", "-swirl", "200");
      make("照片.jpg", "-size", "1200x900", "plasma:green-yellow", "-blur", "0x3", "-quality", "92");
      make("原片.jpg", "-size", "800x600", "gradient:teal-orange", "-quality", "92");
      jpegWithMetadata(join(pics, "原片.jpg"), 1);
      const p = (n) => JSON.stringify(join(pics, n));
      return pageScript(`async () => {
        ${HELPERS}
        const result = {};
        await openTool("去水印");
        await until("model panel", () => document.querySelector(".qb-inpaint-panel"));
        await step("cleanup-empty-no-model");

        await drop([${p("海报.webp")}, ${p("图标.bmp")}]);
        await gesture([[0.2, 0.3], [0.3, 0.35], [0.4, 0.3], [0.5, 0.4]]);
        await tool("框选");
        await gesture([[0.6, 0.7], [0.75, 0.8], [0.9, 0.92]]);
        await until("two marks", () => status()?.startsWith("这张 2 处"));
        await step("marks-blackout-violet");
        startsWith("button", "套到全部").click();
        result.applyNote = (await until("note", () => document.querySelector(".qb-cleanup-actions__note"))).textContent;
        await more("涂黑");
        await waitDone("弄好了");
        await step("done-blackout-compare");
        byText("button", "再去一批").click();

        await drop([${p("截图.png")}]);
        await tool("框选");
        await gesture([[0.3, 0.3], [0.5, 0.45], [0.7, 0.6]]);
        await more("打码");
        await waitDone("弄好了");
        await step("done-mosaic-compare");
        startsWith("button", "接着改").click();
        await tool("涂抹");
        await gesture([[0.1, 0.8], [0.3, 0.85], [0.5, 0.8]]);
        await tool("框选");
        await gesture([[0.6, 0.1], [0.8, 0.25], [0.95, 0.35]]);
        await step("marks-mosaic-amber");
        byText("button", "清空").click();

        // The stand-in model, installed before the page is opened again, so it reads it.
        await globalThis.__qb.api.invoke("install_inpaint_extension_from_path", { path: ${JSON.stringify(MODEL)}, version: null });
        byText("button", "返回").click();
        await openTool("去水印");
        await drop([${p("照片.jpg")}]);
        result.accel = (await until("accel", () => document.querySelector(".qb-inpaint-panel__accel"))).textContent;
        await tool("框选");
        await gesture([[0.05, 0.05], [0.2, 0.15], [0.3, 0.25]]);
        await gesture([[0.6, 0.6], [0.7, 0.7], [0.8, 0.8]]);
        startsWith("button", "抹掉").click();
        await waitDone("抹好了");
        await step("done-erase-compare");
        byText("button", "再抹一处").click();
        await tool("涂抹");
        await gesture([[0.2, 0.7], [0.4, 0.75], [0.5, 0.7]]);
        await step("marks-erase-emerald");
        startsWith("button", "抹掉").click();
        await waitDone("抹好了");
        result.beforeSrc = await until("before image", () => document.querySelector(".qb-compare__before")?.getAttribute("src"));
        await step("done-erase-again");

        // No marks at all: only the hidden data goes.
        byText("button", "再去一批").click();
        await drop([${p("原片.jpg")}]);
        await until("editor", () => document.querySelector("[data-testid=mark-overlay]"));
        await more("只清痕迹");
        await waitDone("弄好了");
        await step("done-strip");
        return result;
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 300000);
    assert.equal(r.error, undefined, r.error);
    assert.equal(r.applyNote, "已按你调好的标记套到其余 1 张。");
    assert.equal(r.accel, "本机加速：CPU");
    const head = (name, n) => readFileSync(join(pics, name)).subarray(0, n);
    const webp = head("海报.cleaned.webp", 12);
    assert.equal(webp.subarray(0, 4).toString(), "RIFF");
    assert.equal(webp.subarray(8, 12).toString(), "WEBP");
    assert.equal(head("图标.cleaned.bmp", 2).toString(), "BM");
    assert.deepEqual([...head("截图.cleaned.png", 4)], [0x89, 0x50, 0x4e, 0x47]);
    assert.deepEqual([...head("照片.cleaned.jpg", 2)], [0xff, 0xd8]);
    assert.equal(existsSync(join(pics, "照片.cleaned-2.jpg")), false, "rewritten in place");
    const stripped = readFileSync(join(pics, "原片.cleaned.jpg"));
    assert.equal(stripped.includes("Exif"), false);
    assert.equal(stripped.includes(readFileSync(ICC).subarray(0, 400)), false);
    assert.ok(r.beforeSrc && !decodeURIComponent(r.beforeSrc).includes("照片.cleaned"), r.beforeSrc);
  } finally {
    await app.stop();
  }
});
