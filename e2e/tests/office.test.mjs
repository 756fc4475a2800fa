// The spreadsheet pages and PDF to Word in Chromium against the real core: files dropped on the
// window, the page's own buttons, real workbooks and PDFs made here by openpyxl, LibreOffice and
// ImageMagick.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";

import {
  openPage,
  pageHook,
  sharedShellAndBrowser,
  tempDir,
} from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();
const PY = "/usr/bin/python3";
let files;

const REPORT_LINES = [
  "砚帆办公工具箱使用报告",
  "Quillbox keeps every file on your own computer.",
  "本季度共处理文档 1280 份，其中表格 342 份。",
  "所有转换都在本机完成，断网也能用。",
];

function soffice(args) {
  execFileSync(
    "soffice",
    [
      "--headless",
      "--norestore",
      `-env:UserInstallation=file://${files}/lo`,
      ...args,
    ],
    { stdio: "ignore", timeout: 120_000 },
  );
}

before(() => {
  files = tempDir("qboffice-");
  execFileSync(PY, [
    "-c",
    `
import openpyxl, sys
def book(path, sheets):
    wb = openpyxl.Workbook(); wb.remove(wb.active)
    for title, rows in sheets:
        ws = wb.create_sheet(title)
        for r in rows: ws.append(r)
    wb.save(path)
d = sys.argv[1]
book(d + "/一月.xlsx", [("华东", [["门店", "销量"], ["上海", 120]]), ("空表", []), ("华南", [["广州", 95]])])
book(d + "/二月.xlsx", [("汇总", [["二月", 303]])])
book(d + "/三月.xlsx", [("S", [["三月", 1]])])
book(d + "/四月.xlsx", [("S", [["四月", 1]])])
# Books that take a moment to read, so that two merges run at once.
for name in ("大甲", "大乙"):
    book(d + "/" + name + ".xlsx", [("S", [[name, i, i * 2, "行"] for i in range(30000)])])
`,
    files,
  ]);
  soffice([
    "--convert-to",
    "xls:MS Excel 97",
    "--outdir",
    files,
    join(files, "二月.xlsx"),
  ]);
  writeFileSync(join(files, "坏表.xlsx"), "not a workbook");
  writeFileSync(join(files, "报告.txt"), REPORT_LINES.join("\n") + "\n");
  soffice(["--convert-to", "pdf", "--outdir", files, join(files, "报告.txt")]);
  execFileSync("convert", [
    "-size",
    "600x400",
    "xc:white",
    "-fill",
    "black",
    "-draw",
    "rectangle 50,50 550,350",
    join(files, "scan.png"),
  ]);
  execFileSync("img2pdf", [
    join(files, "scan.png"),
    "-o",
    join(files, "扫描件.pdf"),
  ]);
});

const f = (name) => join(files, name);

/** Drops `paths` on the middle of the element `selector` (the window's body by default). */
async function drop(page, paths, selector = "body") {
  const box = await page.locator(selector).first().boundingBox();
  const scale = await page.evaluate(() => window.devicePixelRatio);
  const x = (box.x + box.width / 2) * scale;
  const y = (box.y + box.height / 2) * scale;
  await pageHook(page, "drag-drop", { window: "main", paths, x, y });
}

async function openWithDrop(paths, option, heading) {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.getByPlaceholder("搜索工具或航线…").waitFor();
  await drop(page, paths);
  await page.locator(".qb-chooser-option", { hasText: option }).click();
  await page.getByRole("heading", { level: 1, name: heading }).waitFor();
  return page;
}

const run = (page, name) =>
  page.locator(".qb-office-page__run", { hasText: name }).click();
const inspector = (page) => page.locator(".qb-inspector-body");

async function pageTasks(page, kind) {
  return page.evaluate(
    (kind) => globalThis.__qb.tasks.getTasks().filter((t) => t.kind === kind),
    kind,
  );
}

const sheetNames = (path) =>
  JSON.parse(
    execFileSync(
      PY,
      [
        "-c",
        "import openpyxl,sys,json;print(json.dumps(openpyxl.load_workbook(sys.argv[1]).sheetnames))",
        path,
      ],
      {
        encoding: "utf8",
      },
    ),
  );

test("merge: dropped xlsx and xls files, the name preview, then the merged book", async () => {
  const page = await openWithDrop(
    [f("一月.xlsx"), f("二月.xls")],
    "合并",
    "Excel 合并",
  );
  await inspector(page).getByText("合进去会叫：一月、二月").waitFor();
  // A double press queues one merge: the button rests while the name check runs.
  await page.locator(".qb-office-page__run", { hasText: "合并" }).dblclick();
  await inspector(page).getByText("合好了").waitFor({ timeout: 60_000 });
  await inspector(page).getByText("合进了 2 张表").waitFor();
  const tasks = await pageTasks(page, "excel.merge");
  assert.equal(tasks.length, 1);
  const [task] = tasks;
  assert.equal(task.title, "Excel 合并 · 2 本");
  assert.match(task.output, /\/一月-合并\.xlsx$/);
  assert.deepEqual(sheetNames(task.output), ["一月", "二月"]);
  await page.close();
});

test("CSV: one workbook written per non-blank sheet, a broken one listed as not converted", async () => {
  const page = await openWithDrop(
    [f("一月.xlsx"), f("坏表.xlsx")],
    "转 CSV",
    "Excel 转 CSV",
  );
  await run(page, "转成 CSV");
  await inspector(page).getByText("转好了").waitFor({ timeout: 60_000 });
  await inspector(page).getByText("出了 2 个 CSV · 1 本没成").waitFor();
  await inspector(page).getByText("1 本没转成").waitFor();
  await inspector(page)
    .getByText(/^坏表\.xlsx · 打不开表格/)
    .waitFor();
  const [task] = await pageTasks(page, "excel.toCsv");
  assert.equal(task.params.csvFileCount, 2);
  assert.deepEqual(
    task.params.csvOutputPaths.map((p) => p.split("/").pop()),
    ["一月_华东.csv", "一月_华南.csv"],
  );
  for (const p of task.params.csvOutputPaths) assert.ok(existsSync(p), p);
  await page.close();
});

test("split: an xls of one sheet gives that one book as the output", async () => {
  const page = await openWithDrop([f("二月.xls")], "拆分", "Excel 拆分");
  await run(page, "拆开");
  await inspector(page).getByText("拆好了").waitFor({ timeout: 60_000 });
  await inspector(page).getByText("出了 1 本").waitFor();
  const [task] = await pageTasks(page, "excel.split");
  assert.match(task.output, /\/二月_汇总\.xlsx$/);
  assert.ok(existsSync(task.output));
  await page.close();
});

test("two spreadsheet tasks at once each show only their own progress", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const out = join(files, "concurrent");
  const seen = await page.evaluate(
    async ({ pairs, out }) => {
      const queue = globalThis.__qb.tasks;
      while (!queue.isReady()) await new Promise((r) => setTimeout(r, 25));
      // The core's own steps, tagged by task: the queue shows only the latest step per flush, so
      // a quick merge may show none of them.
      const sent = {};
      const unlisten = await globalThis.__qb.api.listen(
        "excel-merge-progress",
        ({ payload }) =>
          (sent[payload.progressId] ??= []).push(payload.message),
      );
      const shown = {};
      const stop = queue.subscribe(() => {
        for (const t of queue.getTasks())
          if (t.current) (shown[t.id] ??= []).push(t.current);
      });
      const ids = [];
      for (const inputs of pairs)
        ids.push(
          await queue.enqueue({
            kind: "excel.merge",
            title: "m",
            inputs,
            params: { outputDir: out },
          }),
        );
      while (
        ids.some((id) =>
          ["queued", "running"].includes(queue.getTask(id).status),
        )
      )
        await new Promise((r) => setTimeout(r, 10));
      stop();
      unlisten();
      return ids.map((id) => ({
        status: queue.getTask(id).status,
        sent: sent[id] ?? [],
        shown: shown[id] ?? [],
      }));
    },
    {
      pairs: [
        [f("大甲.xlsx"), f("一月.xlsx"), f("二月.xls")],
        [f("大乙.xlsx"), f("三月.xlsx"), f("四月.xlsx")],
      ],
      out,
    },
  );
  assert.deepEqual(
    seen.map((s) => s.status),
    ["done", "done"],
  );
  const steps = (texts) => texts.filter((t) => t.startsWith("正在合 · "));
  assert.deepEqual(
    seen.map((s) => steps(s.sent)),
    [
      ["正在合 · 大甲.xlsx", "正在合 · 一月.xlsx", "正在合 · 二月.xls"],
      ["正在合 · 大乙.xlsx", "正在合 · 三月.xlsx", "正在合 · 四月.xlsx"],
    ],
  );
  const [a, b] = seen.map((s) => steps(s.shown));
  assert.ok(
    a.every((t) => /大甲|一月|二月/.test(t)),
    a.join(" | "),
  );
  assert.ok(
    b.every((t) => /大乙|三月|四月/.test(t)),
    b.join(" | "),
  );
  await page.close();
});

async function openPdfToWord() {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.getByPlaceholder("搜索工具或航线…").fill("PDF 转 Word");
  await page.locator("button", { hasText: "PDF 转 Word" }).first().click();
  await page.getByRole("heading", { level: 1, name: "PDF 转 Word" }).waitFor();
  return page;
}

const docxParagraphs = (path) =>
  JSON.parse(
    execFileSync(
      PY,
      [
        "-c",
        "import docx,sys,json;print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))",
        path,
      ],
      {
        encoding: "utf8",
      },
    ),
  );

// A text item that ends in a space still gets the space between words.
const oneSpace = (p) => p.replace(/ {2,}/g, " ");

test("PDF to Word: the text layer of a Chinese and English PDF, then a scan, then a taken name", async () => {
  const page = await openPdfToWord();
  await drop(page, [f("报告.pdf")], ".qb-uploader");
  await page.getByText("报告.pdf", { exact: true }).waitFor();
  await run(page, "转成 Word");
  await inspector(page).getByText("转好了").waitFor({ timeout: 60_000 });
  let [task] = await pageTasks(page, "pdf.toWord");
  assert.equal(task.status, "done", task.error);
  assert.match(task.output, /\/报告\.docx$/);
  assert.equal(task.params.pdfToWordMode, "text-layer");
  assert.equal(task.params.officeBefore, statSync(f("报告.pdf")).size);
  assert.equal(task.params.officeAfter, statSync(task.output).size);
  assert.deepEqual(docxParagraphs(task.output).map(oneSpace), REPORT_LINES);
  await inspector(page)
    .getByText(/ → .* Word$/)
    .waitFor();

  // The same PDF again: its Word file is taken, the conflict dialog's "自动加后缀" names another.
  await run(page, "再转一份");
  await drop(page, [f("报告.pdf")], ".qb-uploader");
  await page.getByText("报告.pdf", { exact: true }).waitFor();
  await pageHook(page, "dialog-script", { answers: [true] });
  await run(page, "转成 Word");
  await inspector(page).getByText("转好了").waitFor({ timeout: 60_000 });
  const second = (await pageTasks(page, "pdf.toWord")).find(
    (t) => t.id !== task.id,
  );
  assert.equal(second.status, "done", second.error);
  assert.equal(second.params.outputPath, second.output);
  assert.notEqual(second.output, task.output);
  assert.deepEqual(docxParagraphs(second.output).map(oneSpace), REPORT_LINES);

  await run(page, "再转一份");
  await drop(page, [f("扫描件.pdf")], ".qb-uploader");
  await page.getByText("扫描件.pdf", { exact: true }).waitFor();
  await run(page, "转成 Word");
  await inspector(page).getByText("转换失败").waitFor({ timeout: 60_000 });
  await inspector(page)
    .getByText("这份几乎读不出字，换「提取文字」或先 OCR 再试")
    .waitFor();
  [task] = (await pageTasks(page, "pdf.toWord")).filter((t) =>
    t.inputs[0].endsWith("扫描件.pdf"),
  );
  assert.equal(task.status, "failed");
  assert.equal(existsSync(join(task.params.outputDir, "扫描件.docx")), false);
  await page.close();
});
