// Batch rename and the Markdown editor in the real window (GTK + WebKitGTK): real files renamed,
// a document opened by a drop, saved with Ctrl+S, and every export written; the WebP is real
// WebP and the first long image is not blank. QB_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { PAGE_HELPERS, followSteps, pageScript, startDesktop, startXvfb } from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;

/** Page-side helpers: find by text, click, drop files on an element, wait, and report steps. */
const HELPERS = `
  ${PAGE_HELPERS}
  const step = async (name) => { console.log("[qb-step] " + name); await sleep(3000); };
  const status = () => document.querySelector(".qb-md__status")?.textContent ?? "";
  const setValue = (el, value) => {
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set;
    setter.call(el, value);
    el.dispatchEvent(new Event(el.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
  };
  const home = async () => (await until("back", () => byText("button", "返回"))).click();
`;

const magick = (path, format) =>
  execFileSync("identify", ["-format", format, path]).toString();

test("batch rename renames real files; the Markdown editor saves and writes every export", async () => {
  let files;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      files = dir;
      const renameDir = join(dir, "photos");
      mkdirSync(renameDir, { recursive: true });
      for (const n of ["IMG_0042.jpg", "IMG_0043.jpg", "notes.txt"])
        writeFileSync(join(renameDir, n), n);
      const docDir = join(dir, "doc");
      mkdirSync(docDir, { recursive: true });
      execFileSync("convert", [
        "-size",
        "400x240",
        "gradient:#3370ff-#ffd591",
        join(docDir, "pic.png"),
      ]);
      const lines = [
        "# 周报",
        "",
        '这是**第一段**，含 ~~删除~~ 与 <span style="color: #d83931">红字</span>。',
        "",
        '![本地图](pic.png "w50")',
        "",
        "![坏图](missing.png)",
        "",
        "```mermaid",
        "graph LR; A[开始]-->B[结束]",
        "```",
        "",
        "```js",
        "const x = 1;",
        "```",
        "",
        "> 引用一句话",
        "",
        "- [x] 完成",
        "- [ ] 待办",
      ];
      for (let i = 0; i < 30; i++)
        lines.push(
          "",
          `第 ${i + 1} 段：排版测试文字，用来把文档撑长一些。`.repeat(3),
        );
      writeFileSync(join(docDir, "周报.md"), lines.join("\r\n"));
      const out = join(dir, "out");
      mkdirSync(out, { recursive: true });
      return pageScript(`async () => {
        ${HELPERS}
        const result = {};
        // ---- batch rename ----
        await openTool("批量重命名");
        const zone = await until("drop zone", () => document.querySelector(".qb-uploader"));
        await drop(${JSON.stringify(["IMG_0042.jpg", "IMG_0043.jpg", "notes.txt"].map((n) => join(renameDir, n)))}, zone);
        await until("three rows", () => document.querySelectorAll(".qb-rename-preview li").length === 3);
        setValue(document.querySelector('select[aria-label="命名模式"]'), "regex");
        await until("regex field", () => document.querySelector('input[aria-label="正则"]'));
        setValue(document.querySelector('input[aria-label="正则"]'), "^IMG_(\\\\d+)");
        setValue(document.querySelector('input[aria-label="替换为"]'), "照片-$1");
        [...document.querySelectorAll(".qb-rename-check input")][0].click();
        await step("rename-preview");
        result.preview = [...document.querySelectorAll(".qb-rename-preview li")].map((li) => li.textContent);
        byText("button", "应用重命名").click();
        await until("done", () => document.body.textContent.includes("重命名完成"), 60000);
        await step("rename-done");
        await home();

        // ---- Markdown editor ----
        await openTool("图文排版");
        const mdZone = await until("md drop zone", () => document.querySelector(".qb-uploader"));
        await step("markdown-landing");
        await drop([${JSON.stringify(join(docDir, "周报.md"))}], mdZone);
        await until("opened", () => status().startsWith("已打开 周报.md"));
        await until("diagram", () => document.querySelector(".qb-md__preview-pane pre.mermaid svg"), 30000);
        await step("markdown-opened");
        const editor = document.querySelector(".qb-md__editor");
        result.crlfGone = !editor.value.includes("\\r");
        // Ctrl+S saves to the open file.
        setValue(editor, editor.value + "\\n\\n保存测试");
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true }));
        await until("saved", () => status() === "已保存 周报.md");
        // Find and replace.
        editor.focus();
        editor.dispatchEvent(new KeyboardEvent("keydown", { key: "h", ctrlKey: true, bubbles: true }));
        await until("find bar", () => document.querySelector('.qb-md__find input[aria-label="查找"]'));
        setValue(document.querySelector('.qb-md__find input[aria-label="查找"]'), "排版测试");
        await step("markdown-find");
        result.findCount = document.querySelector(".qb-md__find-count").textContent;
        byText("button", "关闭查找").click();

        const outDir = ${JSON.stringify(out)};
        const exportAs = async (label, done) => {
          const radio = [...document.querySelectorAll(".qb-md__format")].find((l) => l.querySelector("strong").textContent === label);
          radio.querySelector("input").click();
          await sleep(100);
          document.querySelector(".qb-inspector .qb-md__export").click();
          return until(label + " status", () => done(status()) && status(), 120000);
        };
        // The output folder: set through the picker's own state is not reachable; use the default.
        result.statuses = {};
        result.statuses.wechat = await exportAs("公众号图文", (s) => s.includes("HTML") || s.includes("复制没成"));
        try { result.clipboard = (await navigator.clipboard.readText()).slice(0, 40); } catch (e) { result.clipboard = "unreadable: " + e; }
        result.statuses.html = await exportAs("HTML", (s) => s.startsWith("HTML 写好了"));
        result.statuses.png = await exportAs("PNG", (s) => s.startsWith("长图写好了") || s.includes("没成") || s.includes("失败"));
        await step("markdown-png");
        result.statuses.jpg = await exportAs("JPEG", (s) => s.includes(".jpg") || s.includes("没成") || s.includes("失败"));
        result.statuses.webp = await exportAs("WebP", (s) => s.includes(".webp") || s.includes("没成") || s.includes("失败"));
        result.statuses.pdf = await exportAs("PDF", (s) => s.startsWith("PDF 写好了") || s.includes("没成") || s.includes("失败"));
        await step("markdown-exports");
        return result;
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 300000, 1500);
    console.log(JSON.stringify(r, null, 1));
    assert.deepEqual(r.preview, [
      "IMG_0042.jpg → 照片-0042.jpg",
      "IMG_0043.jpg → 照片-0043.jpg",
      "notes.txt → notes.txt",
    ]);
    assert.deepEqual(readdirSync(join(files, "photos")).sort(), [
      "notes.txt",
      "照片-0042.jpg",
      "照片-0043.jpg",
    ]);
    assert.equal(r.crlfGone, true);
    assert.match(
      readFileSync(join(files, "doc", "周报.md"), "utf8"),
      /保存测试$/,
    );
    assert.equal(r.findCount, "1 / 90");
    assert.match(
      r.statuses.wechat,
      /^已复制，并写好了 HTML · 去微信后台粘贴就行 · 有 2 张本地图/,
    );
    assert.match(r.clipboard, /^<section style="font-size:16px;/);
    assert.equal(r.statuses.html, "HTML 写好了 · 浏览器打开就能看");
    for (const ext of ["png", "jpg", "webp"])
      assert.equal(
        r.statuses[ext],
        `长图写好了 · 周报.${ext} · 有 1 张图打不开，跳过了，其余写好了`,
      );
    assert.match(r.statuses.pdf, /^PDF 写好了 · 共 \d+ 页 · 有 1 张图打不开/);

    // The default output folder of the test's home.
    const out = execFileSync("find", [
      join(app.dir, "home"),
      "-name",
      "周报.webp",
    ])
      .toString()
      .trim()
      .replace(/\/周报\.webp$/, "");
    const written = (name) => join(out, name);
    if (shots)
      for (const n of [
        "周报.png",
        "周报.jpg",
        "周报.webp",
        "周报.pdf",
        "周报.html",
        "周报-公众号.html",
      ])
        execFileSync("cp", [written(n), shots]);
    const webp = readFileSync(written("周报.webp"));
    assert.equal(webp.subarray(0, 4).toString("latin1"), "RIFF");
    assert.equal(webp.subarray(8, 12).toString("latin1"), "WEBP");
    const [w, h] = magick(written("周报.png"), "%w %h").split(" ").map(Number);
    assert.equal(w, 1440);
    assert.ok(h > 2000, `height ${h}`);
    assert.equal(magick(written("周报.webp"), "%w %h"), `${w} ${h}`);
    assert.equal(
      readFileSync(written("周报.jpg")).subarray(0, 2).toString("hex"),
      "ffd8",
    );
    // The first long image of the session is not blank.
    assert.ok(
      Number(magick(written("周报.png"), "%[fx:standard_deviation]")) > 0.05,
    );
    execFileSync("qpdf", ["--check", written("周报.pdf")]);
    assert.match(
      readFileSync(written("周报.html"), "utf8"),
      /<title>周报<\/title>/,
    );
  } finally {
    await app.stop();
  }
});
