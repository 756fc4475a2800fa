// PDF to Word and the spreadsheet runners in the real window, each beside its peer in one run.
//
// PDF to Word: a 200-page PDF of Chinese and English text rendered by LibreOffice, converted by a
// queued "pdf.toWord" task, against pdftotext plus python3-docx writing the same text. Reported:
// the time ratio and the agreement of the meaningful characters (white space removed).
// Spreadsheets: each runner ("excel.merge", "excel.split", "excel.toCsv") as a queued task against
// its bare native command called from the same page on the same files (400,000, 300,000 and
// 500,000 rows of six columns); reported: the overhead.
import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";

const PY = "/usr/bin/python3";
const PAGES = 200;
const ROUNDS = 5;

function timed(fn) {
  const t = performance.now();
  fn();
  return (performance.now() - t) / 1000;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// 55 lines a page in LibreOffice's plain-text layout.
function writeTextPdf(dir) {
  const lines = [];
  for (let i = 0; i < PAGES * 55; i++)
    lines.push(
      i % 2 === 0
        ? `第 ${i} 行：砚帆把每一份文档都留在本机处理，断网也能用。`
        : `Line ${i}: the quick brown fox jumps over the lazy dog, twice.`,
    );
  const txt = join(dir, "long.txt");
  writeFileSync(txt, lines.join("\n") + "\n");
  execFileSync(
    "soffice",
    [
      "--headless",
      "--norestore",
      `-env:UserInstallation=file://${dir}/lo`,
      "--convert-to",
      "pdf",
      "--outdir",
      dir,
      txt,
    ],
    { stdio: "ignore", timeout: 600_000 },
  );
  const pages = Number(
    /Pages:\s+(\d+)/.exec(
      execFileSync("pdfinfo", [join(dir, "long.pdf")], { encoding: "utf8" }),
    )[1],
  );
  return { pdf: join(dir, "long.pdf"), pages };
}

function writeBooks(dir) {
  execFileSync(PY, [
    "-c",
    `
import sys, xlsxwriter
d = sys.argv[1]
def book(path, sheets, rows):
    wb = xlsxwriter.Workbook(path, {"constant_memory": True})
    for s in range(sheets):
        ws = wb.add_worksheet(f"表{s}")
        for r in range(rows):
            ws.write_row(r, 0, [f"ID-{r}", r, r * 0.25, f"城市{r % 100}", f"备注 {r % 1000}", -r])
    wb.close()
for k in range(4):
    book(f"{d}/merge{k}.xlsx", 1, 100000)
book(f"{d}/split.xlsx", 5, 60000)
book(f"{d}/csv.xlsx", 2, 250000)
`,
    dir,
  ]);
}

// Runs in the page: each runner as a queued task and its bare command, alternately.
const measure = `async ({ dir, pdf, rounds }) => {
  while (!globalThis.__qb.tasks?.isReady()) await new Promise((r) => setTimeout(r, 25));
  const queue = globalThis.__qb.tasks;
  const { invoke } = globalThis.__qb.api;
  const task = async (input) => {
    const t = performance.now();
    const id = await queue.enqueue(input);
    for (;;) {
      const rec = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(rec.status)) {
        if (rec.status !== "done") throw new Error(input.kind + ": " + rec.error);
        return { seconds: (performance.now() - t) / 1000, task: rec };
      }
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  const bare = async (command, args) => {
    const t = performance.now();
    await invoke(command, args);
    return (performance.now() - t) / 1000;
  };
  const merges = [0, 1, 2, 3].map((k) => dir + "/merge" + k + ".xlsx");
  const out = { word: null, sheets: { merge: [], split: [], csv: [] } };
  // The first conversion also loads the flow's code and pdf.js; the second runs warm.
  const cold = await task({ kind: "pdf.toWord", title: "w", inputs: [pdf],
    params: { outputDir: dir, outputPath: dir + "/cold.docx" } });
  const word = await task({ kind: "pdf.toWord", title: "w", inputs: [pdf],
    params: { outputDir: dir, outputPath: dir + "/ours.docx" } });
  out.word = { cold: cold.seconds, seconds: word.seconds, mode: word.task.params.pdfToWordMode, chars: word.task.params.pdfToWordChars };
  // Each pair runs in turn order, so that neither side always meets the colder cache.
  const pair = async (i, runTask, runBare) =>
    i % 2 === 0
      ? [(await runTask()).seconds, await runBare()]
      : [await runBare(), (await runTask()).seconds].reverse();
  for (let i = 0; i < rounds; i++) {
    const o = dir + "/r" + i;
    out.sheets.merge.push(await pair(i,
      () => task({ kind: "excel.merge", title: "m", inputs: merges, params: { outputDir: o + "/task" } }),
      () => bare("excel_merge_cmd", { req: { inputPaths: merges, outputPath: o + "/bare/m.xlsx" } })));
    out.sheets.split.push(await pair(i,
      () => task({ kind: "excel.split", title: "s", inputs: [dir + "/split.xlsx"], params: { outputDir: o + "/task" } }),
      () => bare("excel_split_cmd", { items: [{ inputPath: dir + "/split.xlsx", outputDir: o + "/bare" }] })));
    out.sheets.csv.push(await pair(i,
      () => task({ kind: "excel.toCsv", title: "c", inputs: [dir + "/csv.xlsx"], params: { outputDir: o + "/task" } }),
      () => bare("excel_to_csv_cmd", { items: [{ inputPath: dir + "/csv.xlsx", outputPath: o + "/bare/csv.csv" }] })));
  }
  return out;
}`;

const meaningful = (text) => text.replace(/\s+/g, "");

/** Shared characters counted with their multiplicity, over the longer text. */
function agreement(a, b) {
  const count = (s) => {
    const m = new Map();
    for (const ch of s) m.set(ch, (m.get(ch) ?? 0) + 1);
    return m;
  };
  const ca = count(a);
  let shared = 0;
  for (const [ch, n] of count(b)) shared += Math.min(n, ca.get(ch) ?? 0);
  return shared / Math.max([...a].length, [...b].length);
}

const docxText = (path) =>
  execFileSync(
    PY,
    [
      "-c",
      "import docx,sys;print('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))",
      path,
    ],
    {
      encoding: "utf8",
      maxBuffer: 1 << 28,
    },
  );

const dir = mkdtempSync(join(tmpdir(), "qb-office-bench-"));
const x = await startXvfb();
let app;
try {
  const { pdf, pages } = writeTextPdf(dir);
  writeBooks(dir);
  app = startDesktop(x.display, [], {
    script: () =>
      pageScript(
        `() => (${measure})(${JSON.stringify({ dir, pdf, rounds: ROUNDS })})`,
      ),
  });
  const [, json] = await app.waitFor(/\[qb-test\] (.*)/, 1_800_000);
  const ours = JSON.parse(json);
  if (ours.error) throw new Error(ours.error);

  const peerDocx = join(dir, "peer.docx");
  const peer = timed(() => {
    execFileSync("pdftotext", ["-enc", "UTF-8", pdf, join(dir, "peer.txt")]);
    execFileSync(PY, [
      "-c",
      "import docx,sys\nd=docx.Document()\nfor l in open(sys.argv[1],encoding='utf-8').read().replace('\\f','').split('\\n'): d.add_paragraph(l)\nd.save(sys.argv[2])",
      join(dir, "peer.txt"),
      peerDocx,
    ]);
  });
  const a = meaningful(docxText(join(dir, "ours.docx")));
  const b = meaningful(readFileSync(join(dir, "peer.txt"), "utf8"));

  console.log(
    `PDF to Word, ${pages} pages (${ours.word.mode}, ${ours.word.chars} meaningful characters)`,
  );
  console.log(
    `  ours ${ours.word.seconds.toFixed(2)} s (first run ${ours.word.cold.toFixed(2)} s), pdftotext + python3-docx ${peer.toFixed(2)} s`,
  );
  console.log(
    `  time ratio ours / peer ${(ours.word.seconds / peer).toFixed(2)} (first run ${(ours.word.cold / peer).toFixed(2)}; target: at most 3)`,
  );
  console.log(
    `  agreement of meaningful characters ${(agreement(a, b) * 100).toFixed(2)} % (target: at least 99 %), identical: ${a === b}`,
  );
  console.log(
    `Spreadsheet runners against their bare commands, median of ${ROUNDS} (target: under 5 %)`,
  );
  for (const [name, runs] of Object.entries(ours.sheets)) {
    const task = median(runs.map((r) => r[0]));
    const bare = median(runs.map((r) => r[1]));
    console.log(
      `  ${name.padEnd(5)} runner ${task.toFixed(3)} s, command ${bare.toFixed(3)} s, overhead ${(((task - bare) / bare) * 100).toFixed(1)} %`,
    );
  }
} finally {
  await app?.stop();
  await x.stop();
  rmSync(dir, { recursive: true, force: true });
}
