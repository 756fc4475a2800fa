// One run of each PDF operation in the real window, beside the peer tool doing the same work.
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, readdirSync, statSync, writeSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

import { pageScript, startDesktop, startXvfb } from "../../e2e/support/desktop.mjs";

// A text PDF of `pages` pages, each with its own line and a few shapes, normalised by qpdf.
function writeTextPdf(path, pages, tag) {
  const raw = `${path}.raw`;
  const fd = openSync(raw, "w");
  let at = 0;
  const offsets = [];
  const put = (s) => {
    const b = Buffer.from(s, "latin1");
    writeSync(fd, b);
    at += b.length;
  };
  const obj = (n, body) => {
    offsets[n] = at;
    put(`${n} 0 obj\n${body}\nendobj\n`);
  };
  put("%PDF-1.4\n");
  const kids = Array.from({ length: pages }, (_, i) => `${4 + 2 * i} 0 R`).join(" ");
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  obj(2, `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (let i = 0; i < pages; i++) {
    let content = `BT /F1 20 Tf 72 760 Td (${tag} page ${i + 1}) Tj ET\n`;
    for (let l = 0; l < 40; l++) content += `BT /F1 10 Tf 72 ${720 - l * 16} Td (Line ${l} of page ${i + 1}: the quick brown fox jumps over the lazy dog) Tj ET\n`;
    content += "0.8 0.2 0.2 rg 400 60 120 80 re f\n";
    obj(4 + 2 * i, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`);
    obj(5 + 2 * i, `<< /Length ${content.length} >>\nstream\n${content}endstream`);
  }
  const xref = at;
  const count = 4 + 2 * pages;
  put(`xref\n0 ${count}\n0000000000 65535 f \n`);
  for (let n = 1; n < count; n++) put(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  put(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  closeSync(fd);
  execFileSync("qpdf", [raw, path]);
}

function timed(fn) {
  const t = performance.now();
  fn();
  return (performance.now() - t) / 1000;
}

const size = (p) => statSync(p).size;
const dirSize = (d) => readdirSync(d).reduce((n, f) => n + size(join(d, f)), 0);

// Runs in the page: each operation as a queued task (thumbnails through the renderer), with a
// timer heartbeat whose largest gap is the longest stall of the page's main thread.
const measure = `async ({ dir, parts, big, scan, thumbsOf }) => {
  while (!globalThis.__qb.tasks?.isReady() || !globalThis.__qb.pdfRender) await new Promise((r) => setTimeout(r, 25));
  const queue = globalThis.__qb.tasks;
  let last = performance.now(), stall = 0;
  const beat = setInterval(() => { const now = performance.now(); stall = Math.max(stall, now - last); last = now; }, 10);
  const run = async (input) => {
    const t = performance.now();
    const id = await queue.enqueue(input);
    for (;;) {
      const task = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(task.status)) {
        if (task.status !== "done") throw new Error(input.kind + ": " + task.error);
        return (performance.now() - t) / 1000;
      }
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  const out = {};
  stall = 0; last = performance.now();
  out.merge = await run({ kind: "pdf.merge", title: "merge", inputs: parts, params: { outputPath: dir + "/ours-merged.pdf" } });
  out.mergeStall = stall;
  out.split = await run({ kind: "pdf.split", title: "split", inputs: [big], params: { outputDir: dir + "/ours-split", splitMode: "each-page" } });
  out.standard = await run({ kind: "pdf.compress", title: "c", inputs: [big], params: { outputPath: dir + "/ours-standard.pdf", compressLevel: "standard" } });
  out.strong = await run({ kind: "pdf.compress", title: "c", inputs: [scan], params: { outputPath: dir + "/ours-strong.pdf", compressLevel: "strong" } });
  const render = await globalThis.__qb.pdfRender();
  const t = performance.now();
  const thumbs = await render.getThumbnails(thumbsOf, Array.from({ length: 36 }, (_, i) => i + 1), { maxWidth: 120 });
  out.thumbs = (performance.now() - t) / 1000;
  out.thumbErrors = [...thumbs.values()].filter((e) => e.error).length;
  clearInterval(beat);
  return out;
}`;

function runPeers({ dir, parts, big, scan, thumbsOf }) {
  mkdirSync(join(dir, "qpdf-split"), { recursive: true });
  mkdirSync(join(dir, "ppm"), { recursive: true });
  return {
    qpdfMerge: timed(() => execFileSync("qpdf", ["--empty", "--pages", ...parts.flatMap((p) => [p, "1-z"]), "--", join(dir, "qpdf-merged.pdf")])),
    pdfunite: timed(() => execFileSync("pdfunite", [...parts, join(dir, "pdfunite.pdf")])),
    qpdfSplit: timed(() => execFileSync("qpdf", ["--split-pages", big, join(dir, "qpdf-split", "p.pdf")])),
    qpdfCompress: timed(() => execFileSync("qpdf", ["--object-streams=generate", big, join(dir, "qpdf-standard.pdf")])),
    gs: timed(() => execFileSync("gs", ["-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
      `-sOutputFile=${join(dir, "gs.pdf")}`, scan])),
    pdftoppm: timed(() => execFileSync("pdftoppm", ["-scale-to", "120", "-jpeg", "-f", "1", "-l", "36", thumbsOf, join(dir, "ppm", "t")])),
  };
}

function sizesOf(dir) {
  const at = (name) => join(dir, name);
  return {
    ours: size(at("ours-merged.pdf")),
    qpdfMerged: size(at("qpdf-merged.pdf")),
    pdfunite: size(at("pdfunite.pdf")),
    oursSplit: dirSize(at("ours-split")),
    qpdfSplit: dirSize(at("qpdf-split")),
    oursStandard: size(at("ours-standard.pdf")),
    qpdfStandard: size(at("qpdf-standard.pdf")),
    oursStrong: size(at("ours-strong.pdf")),
    gs: size(at("gs.pdf")),
  };
}

async function main() {
  const x = await startXvfb();
  let work;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      const parts = Array.from({ length: 10 }, (_, i) => join(dir, `part${i}.pdf`));
      parts.forEach((p, i) => writeTextPdf(p, 50, `Part ${i}`));
      const big = join(dir, "big.pdf");
      writeTextPdf(big, 500, "Book");
      const thumbsOf = join(dir, "thumbs.pdf");
      writeTextPdf(thumbsOf, 36, "Thumb");
      const jpg = join(dir, "scan.jpg");
      execFileSync("convert", ["-size", "1240x1754", "xc:white", "-attenuate", "0.3", "+noise", "Gaussian",
        "-fill", "black", "-pointsize", "28", "-annotate", "+100+200", "Scanned page", "-quality", "85", jpg]);
      const scan = join(dir, "scan.pdf");
      execFileSync("img2pdf", ["--pagesize", "A4", ...Array(50).fill(jpg), "-o", scan]);
      work = { dir, parts, big, scan, thumbsOf };
      return pageScript(`async () => (${measure})(${JSON.stringify(work)})`);
    },
  });
  let ours;
  let peers;
  // The program's folder goes with it: the peers run on the same files before it stops.
  try {
    ours = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 1800000))[1]);
    if (ours.error) throw new Error(ours.error);
    peers = runPeers(work);
    peers.sizes = sizesOf(work.dir);
  } finally {
    await app.stop();
    await x.stop();
  }
  const z = peers.sizes;
  const r = (a, b) => (a / b).toFixed(2);
  const rows = [
    ["merge 10 × 50 pages", ours.merge, peers.qpdfMerge, z.ours, z.qpdfMerged, "qpdf"],
    ["merge 10 × 50 pages", ours.merge, peers.pdfunite, z.ours, z.pdfunite, "pdfunite"],
    ["split 500 pages", ours.split, peers.qpdfSplit, z.oursSplit, z.qpdfSplit, "qpdf"],
    ["standard compression 500 pages", ours.standard, peers.qpdfCompress, z.oursStandard, z.qpdfStandard, "qpdf"],
    ["raster compression 50-page scan", ours.strong, peers.gs, z.oursStrong, z.gs, "gs /ebook"],
    ["36 thumbnails at 120 px", ours.thumbs, peers.pdftoppm, 0, 0, "pdftoppm"],
  ];
  console.log("operation | ours s | peer s | time ratio | size ratio | peer");
  for (const [name, a, b, sa, sb, peer] of rows) {
    console.log(`${name} | ${a.toFixed(2)} | ${b.toFixed(2)} | ${r(a, b)}× | ${sb ? r(sa, sb) + "×" : "—"} | ${peer}`);
  }
  console.log(`longest main-thread stall during the 500-page merge: ${Math.round(ours.mergeStall)} ms`);
  if (ours.thumbErrors) console.log(`thumbnails with errors: ${ours.thumbErrors}`);
}

await main();
