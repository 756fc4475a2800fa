// The PDF page and the black-out page in the real window (GTK + WebKitGTK under Xvfb): every tab
// queues a working task on real files, the merge cards are reordered by drag and lose their
// blank page, and a box drawn over a line takes that line out of the written file. With QB_SHOTS
// set, each step is photographed there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  followSteps,
  PAGE_HELPERS,
  pageScript,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";
import { writeTextPdf } from "../support/pdf.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;

const HELPERS = `
  ${PAGE_HELPERS}
  const step = async (name) => { console.log("[qb-step] " + name); await sleep(${shots ? 6000 : 0}); };
  const pointer = (el, type, x, y) =>
    el.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, pointerId: 7, isPrimary: true }));
  const footerButton = (label) => byText(".qb-pdf-footer button", label);
  const cards = () => document.querySelectorAll(".qb-pdf-card").length;
  const run = async (action, done) => {
    const b = await until(action, () => { const b = footerButton(action); return b && !b.disabled && b; });
    b.click();
    try {
      await until(done, () => footerButton(done), 120000);
    } catch (e) {
      // What the page showed instead: its footer, any dialog or alert, and the queue.
      const texts = (sel) => [...document.querySelectorAll(sel)].map((n) => n.textContent.trim());
      const tasks = globalThis.__qb.tasks.getTasks().map((t) => t.kind + " " + t.status + " " + (t.error ?? ""));
      throw new Error(e.message + " | footer: " + texts(".qb-pdf-footer").join(" / ") +
        " | dialogs: " + texts("[role=dialog], [role=alert], [role=alertdialog]").join(" / ") +
        " | tasks: " + tasks.join(" / "));
    }
    const failed = document.querySelector(".qb-pdf-inspector [role=alert]");
    if (failed) throw new Error(action + ": " + failed.textContent);
  };
  const tab = async (short) => {
    byText(".qb-pdf-tab", short).click();
    await until("tab " + short, () => byText(".qb-pdf-tab[aria-pressed=true]", short));
  };
  const outputs = () => globalThis.__qb.tasks.getTasks().filter((t) => t.status === "done").map((t) => [t.kind, t.output]);
`;

const pageText = (file, page) =>
  execFileSync(
    "pdftotext",
    ["-f", String(page), "-l", String(page), "-layout", file, "-"],
    {
      encoding: "utf8",
    },
  ).trim();
const pageCount = (file) =>
  Number(
    execFileSync("qpdf", ["--show-npages", file], { encoding: "utf8" }).trim(),
  );

test("every tab of the PDF page and the black-out page write their files from the real window", async () => {
  let files;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      files = join(dir, "pdfs");
      mkdirSync(files, { recursive: true });
      writeTextPdf(join(files, "甲.pdf"), 3, (n) => [
        `Alpha page ${n}`,
        `Secret line ${n}`,
      ]);
      writeTextPdf(join(files, "乙.pdf"), 3, (n) =>
        n === 2 ? [] : [`Beta page ${n}`],
      );
      execFileSync("convert", [
        "-size",
        "600x400",
        "gradient:#3370ff-#ffd591",
        join(files, "图.png"),
      ]);
      const p = (n) => JSON.stringify(join(files, n));
      return pageScript(`async () => {
        ${HELPERS}
        const result = {};
        await openTool("PDF 合并");
        let zone = await until("drop zone", () => document.querySelector(".qb-uploader"));
        await drop([${p("甲.pdf")}, ${p("乙.pdf")}], zone);
        await until("six cards", () => cards() === 6);
        await until("blank found", () => document.body.textContent.includes("检测到 1 页疑似空白"), 60000);
        result.header = document.querySelector(".qb-tool-header").textContent;
        await step("merge-cards");
        byText("button", "一键删除疑似空白页").click();
        await until("five cards", () => cards() === 5);
        // The last card (乙 page 3) goes before the first.
        const list = [...document.querySelectorAll(".qb-pdf-card")];
        const from = list[4].getBoundingClientRect();
        const to = list[0].getBoundingClientRect();
        pointer(list[4], "pointerdown", from.x + 50, from.y + 60);
        await sleep(50);
        for (const f of [0.1, 0.5, 0.9]) {
          pointer(list[4], "pointermove", from.x + 50 + (to.x + 10 - from.x - 50) * f, from.y + 60);
          await sleep(50);
        }
        pointer(list[4], "pointermove", to.x + 10, to.y + 60);
        await sleep(50);
        pointer(list[4], "pointerup", to.x + 10, to.y + 60);
        await until("reordered", () => document.querySelector(".qb-pdf-card__footer")?.textContent.includes("乙"));
        await step("merge-reordered");
        await run("合并并导出", "再合并一份");
        await step("merge-done");

        await tab("压缩");
        await until("list", () => document.querySelectorAll(".qb-uploader__row").length === 2);
        await step("compress");
        await run("开始压缩", "再压缩一批");
        await step("compress-done");

        await tab("拆分");
        await run("开始拆分", "再拆分一份");
        await step("split-done");

        await tab("转图片");
        byText("button", "指定页码").click();
        await until("cards", () => cards() > 0);
        document.querySelectorAll(".qb-pdf-card")[1].click();
        await sleep(400);
        await step("pdf2img-select");
        await run("开始导出", "再导出一份");
        await step("pdf2img-done");

        await tab("整理");
        await until("organise cards", () => cards() === 3);
        await step("organize");
        await run("整理并导出", "再整理一份");

        await tab("旋转");
        await until("rotate preview", () => document.querySelector(".qb-pdf-large .qb-pdf-preview img"));
        await step("rotate");
        await run("旋转并导出", "再旋转一批");

        await tab("水印");
        const grab = await until("watermark", () => document.querySelector(".qb-pdf-wm__grab"));
        const svg = grab.ownerSVGElement;
        const g = grab.getBoundingClientRect();
        const s = svg.getBoundingClientRect();
        pointer(grab, "pointerdown", g.x + g.width / 2, g.y + g.height / 2);
        await sleep(50);
        pointer(svg, "pointermove", s.x + s.width * 0.3, s.y + s.height * 0.2);
        await sleep(50);
        pointer(svg, "pointerup", s.x + s.width * 0.3, s.y + s.height * 0.2);
        await step("watermark-dragged");
        await run("添加水印并导出", "清空并开始新一批");

        await tab("四件套");
        await step("bundle");
        await run("一键处理并导出", "再处理一份");

        await tab("提文本");
        footerButton("开始提取").click();
        // One extraction with text goes on to the text tools by itself.
        await until("text tools", () => !document.querySelector(".qb-pdf-page"), 120000);
        await sleep(500);
        result.handedText = document.querySelector("textarea")?.value.includes("Alpha page 1") ?? false;
        await step("extract-handed-over");
        result.outputs = outputs();

        byText("button", "返回").click();
        await openTool("图片转 PDF");
        zone = await until("image drop zone", () => document.querySelector(".qb-uploader"));
        await drop([${p("图.png")}], zone);
        await step("img2pdf");
        await run("导出 PDF", "再转一份");

        byText("button", "返回").click();
        await openTool("涂黑盖章");
        zone = await until("edit drop zone", () => document.querySelector(".qb-uploader"));
        await drop([${p("甲.pdf")}], zone);
        const layer = await until("edit preview", () => document.querySelector(".qb-pdf-edit__stage svg"), 60000);
        // The page is fitted to the pane once it has rendered: draw after that.
        await sleep(500);
        const box = () => layer.getBoundingClientRect();
        const drag = async (x1, y1, x2, y2) => {
          const r = box();
          pointer(layer, "pointerdown", r.x + r.width * x1, r.y + r.height * y1);
          await sleep(50);
          pointer(layer, "pointermove", r.x + r.width * x2, r.y + r.height * y2);
          await sleep(50);
          pointer(layer, "pointerup", r.x + r.width * x2, r.y + r.height * y2);
          await sleep(50);
        };
        await drag(0.3, 0.5, 0.305, 0.6);
        await drag(0.1, 0.05, 0.7, 0.12);
        result.editStatus = document.querySelector(".qb-pdf-inspector .qb-status-section-title").textContent;
        await step("blackout-drawn");
        byText("button", "开始处理").click();
        await until("edited", () => globalThis.__qb.tasks.getTasks().some((t) => t.kind === "pdf.edit" && t.status === "done"), 120000);
        await step("blackout-done");
        byText("button", "盖章").click();
        await step("stamp-mode");
        result.outputs = outputs();
        return result;
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 600000, 4000);
    assert.equal(r.error, undefined, r.error);
    assert.match(r.header, /PDF 合并.*打印当前文档.*Ctrl K/);
    assert.equal(r.editStatus, "圈了 1 处");
    assert.ok(r.handedText, "the extracted text reached the text tools");
    const out = Object.fromEntries(r.outputs);
    // Merge: 乙 page 3 first, the blank page gone.
    const merged = out["pdf.merge"];
    assert.equal(pageCount(merged), 5);
    assert.deepEqual(
      [1, 2, 3, 4, 5].map((n) => pageText(merged, n).split("\n")[0].trim()),
      [
        "Beta page 3",
        "Alpha page 1",
        "Alpha page 2",
        "Alpha page 3",
        "Beta page 1",
      ],
    );
    for (const kind of [
      "pdf.compress",
      "pdf.organize",
      "pdf.rotate",
      "pdf.watermark",
      "pdf.bundle",
      "pdf.images",
      "pdf.extract",
    ])
      assert.ok(out[kind] && existsSync(out[kind]), kind);
    assert.ok(
      readdirSync(out["pdf.split"]).some((f) => f.startsWith("split-")),
    );
    assert.ok(readdirSync(out["pdf.toImages"]).some((f) => f.endsWith(".png")));
    // The page with the box is written as an image without the title; the other pages keep their text.
    const edited = out["pdf.edit"];
    assert.ok(edited.endsWith("甲-涂黑.pdf"), edited);
    assert.doesNotMatch(pageText(edited, 1), /Alpha page 1/);
    assert.match(pageText(edited, 2), /Alpha page 2/);
  } finally {
    await app.stop();
  }
});
