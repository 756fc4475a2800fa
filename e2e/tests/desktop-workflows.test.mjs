// Workflows in the real window (GTK + WebKitGTK under Xvfb): routes start their tools with their
// folders and levels, compressed images go on to recognition and to images-to-PDF with the
// banner along, and a route of one's own starts with its own subfolder. With QB_SHOTS set, each
// step is photographed there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { PAGE_HELPERS, followSteps, pageScript, startDesktop, startXvfb } from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;

const HELPERS = `
  ${PAGE_HELPERS}
  const step = async (name) => { console.log("[qb-step] " + name); await sleep(${shots ? 6000 : 0}); };
  const card = (title) => until("card " + title, () => document.querySelector('article[aria-label="' + title + '"]'));
  const start = async (title) => byText("button", "开始") && (await card(title)).querySelector(".qb-workflow-card__start").click();
  const banner = () => until("banner", () => document.querySelector(".qb-workflow-banner"));
  const current = () => document.querySelector('.qb-workflow-banner [aria-current="step"]')?.textContent.trim();
  const folder = () => document.querySelector(".qb-path-picker__path")?.getAttribute("title");
  const routesView = async () => {
    byText("button", "查看全部").click();
    await until("routes view", () => document.querySelector(".qb-routes"));
  };
  const back = async () => { byText("button", "返回").click(); await until("home", () => byText("h2", "推荐航线")); };
  const compress = async (paths) => {
    // The route's folder has arrived once the page says the folder is chosen.
    await until("route folder", () => document.body.textContent.includes("已按你选的"));
    const zone = await until("drop zone", () => document.querySelector(".qb-uploader"));
    await drop(paths, zone);
    await until("rows", () => document.querySelectorAll(".qb-uploader__row").length === paths.length);
    byText("button", "开始压缩").click();
    await until("compressed", () => byText("button", "再压缩一批"), 60000);
  };
`;

test("routes start their tools and hand compressed images on in the real window", async () => {
  let pics;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      pics = join(dir, "pics");
      mkdirSync(pics, { recursive: true });
      execFileSync("convert", [
        "-size",
        "1600x1100",
        "plasma:white-gray",
        "-quality",
        "97",
        join(pics, "扫描1.jpg"),
      ]);
      execFileSync("convert", [
        "-size",
        "900x600",
        "gradient:gold-purple",
        join(pics, "商品.png"),
      ]);
      const p = (n) => JSON.stringify(join(pics, n));
      return pageScript(`async () => {
        ${HELPERS}
        const r = {};
        await until("home routes", () => byText("h2", "推荐航线"));
        await step("home");

        await routesView();
        r.line = document.querySelector(".qb-routes__line").textContent;
        await step("routes-view");

        await start("扫描件预处理");
        await banner();
        r.scanLevel = document.querySelector('[role=radio][aria-checked=true]')?.textContent.trim();
        r.scanFolder = await until("scan folder", () => folder());
        await step("scan-compress");
        await compress([${p("扫描1.jpg")}]);
        r.scanStepDone = current();
        await step("scan-compress-done");
        byText("button", "开始识别").click();
        await until("ocr page", () => document.querySelector(".qb-ocr-main .qb-workflow-banner"));
        await until("handed over", () => document.body.textContent.includes("已带入 1 张图片"));
        r.ocrStep = current();
        await step("scan-ocr");
        await back();

        await start("电商上架");
        await banner();
        await compress([${p("商品.png")}]);
        byText("button", "合成 PDF").click();
        await until("images to pdf", () => document.body.textContent.includes("已带入 1 张刚压缩的图片"));
        r.listingTab = document.querySelector(".qb-pdf-tab[aria-pressed=true]")?.textContent;
        r.listingFolder = folder();
        r.listingStep = current();
        await step("listing-img2pdf");
        await back();

        await routesView();
        await start("图文资料");
        await banner();
        await compress([${p("商品.png")}]);
        byText("button", "图文排版").click();
        await until("layout editor", () => document.querySelector(".qb-md .qb-workflow-banner"));
        r.layoutSource = await until("image line", () => [...document.querySelectorAll("textarea, .cm-content")].map((e) => e.value ?? e.textContent).find((t) => t.includes("![商品-压缩](")));
        r.layoutStep = current();
        await step("layout-editor");
        // The editor's own 返回 closes the document first; the search shortcut goes home.
        window.dispatchEvent(new Event("quillbox:focus-home-search"));
        await until("home", () => byText("h2", "推荐航线"));

        await routesView();
        [...(await card("文档合并")).querySelectorAll("button")].find((b) => b.textContent === "另存为我的").click();
        const dialog = await until("save dialog", () => document.querySelector("[role=dialog]"));
        const input = dialog.querySelectorAll("input")[1];
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        set.call(input, "月度合并");
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await step("save-dialog");
        byText("button", "保存").click();
        await card("文档合并（我的）");
        await step("own-routes");
        await start("文档合并（我的）");
        await banner();
        await until("own folder", () => folder()?.endsWith("月度合并"));
        r.ownFolder = folder();
        r.ownTitle = document.querySelector(".qb-workflow-banner__title").textContent;
        await step("own-route-merge");
        await back();

        await routesView();
        await start("表格出 CSV");
        await banner();
        await until("csv folder", () => folder()?.endsWith("表格CSV"));
        r.csvFolder = folder();
        await step("excel-csv");
        await back();

        await routesView();
        await start("清角标 · 智能版");
        await banner();
        r.cleanupHint = document.querySelector(".qb-workflow-banner__line").textContent;
        r.cleanupFolder = await until("cleanup folder", () => document.body.textContent.match(/存哪儿.{0,12}清角标/)?.[0]);
        await step("cleanup");
        return r;
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 300000, 4000);
    assert.equal(r.error, undefined, r.error);
    assert.equal(r.line, "把多步处理串成一条线 · 内置 19 条");
    assert.equal(r.scanLevel, "较强");
    assert.match(r.scanFolder, /\/砚帆\/扫描预处理$/);
    assert.equal(r.scanStepDone, "较强压缩");
    assert.equal(r.ocrStep, "OCR 识别");
    assert.equal(r.listingTab, "图→PDF");
    assert.match(r.listingFolder, /\/砚帆\/商品资料$/);
    assert.equal(r.listingStep, "合成 PDF");
    assert.match(
      r.layoutSource,
      /^!\[商品-压缩\]\(.*\/砚帆\/图文资料\/商品-压缩\.png\)/,
    );
    assert.equal(r.layoutStep, "导出 PDF");
    assert.match(r.ownFolder, /\/砚帆\/月度合并$/);
    assert.equal(r.ownTitle, "文档合并（我的）");
    assert.match(r.csvFolder, /\/砚帆\/表格CSV$/);
    assert.match(r.cleanupHint, /^已切到抹掉。/);
  } finally {
    await app.stop();
  }
});
