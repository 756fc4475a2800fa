// Text extraction, PDF to images and the recognition fallback, each run once as a queued task in
// the real window, beside the peer tool doing the same work on the same file.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";
import { writeTextPdf } from "../../e2e/support/pdf.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const run = (cmd, args, opts = {}) =>
  execFileSync(cmd, args, { maxBuffer: 1 << 28, ...opts });

// The recognition benchmark's corpus: lines whose text is known exactly.
const corpus = JSON.parse(
  run("/usr/bin/python3", [
    "-c",
    "import sys, json; sys.path.insert(0, sys.argv[1]); import corpus; print(json.dumps({'zh': corpus.CHINESE, 'en': corpus.ENGLISH}))",
    join(here, "..", "ocr"),
  ]).toString(),
);

const WORDS =
  "report quarter revenue margin budget contract clause invoice supplier schedule meeting office delivery amount total balance account review summary figure table".split(
    " ",
  );

function textLines(page) {
  const lines = [`Annual report page ${page}`];
  for (let l = 0; l < 40; l++) {
    const words = [];
    for (let w = 0; w < 9; w++)
      words.push(WORDS[(page * 7 + l * 5 + w * 3) % WORDS.length]);
    lines.push(`${l + 1}. ${words.join(" ")} ${page * 100 + l}`);
  }
  return lines;
}

/** A PDF of `pages` pages of Chinese text in the Noto CJK font, one pango page each. */
function writeCjkPdf(dir, path, pages) {
  const parts = [];
  for (let p = 0; p < pages; p++) {
    const lines = [];
    for (let l = 0; l < 24; l++)
      lines.push(corpus.zh[(p * 5 + l) % corpus.zh.length]);
    const part = join(dir, `cjk-${String(p).padStart(3, "0")}.pdf`);
    run("pango-view", [
      "-q",
      "--font",
      "Noto Sans CJK SC 12",
      "--text",
      lines.join("\n"),
      "-o",
      part,
    ]);
    parts.push(part);
  }
  run("qpdf", ["--empty", "--pages", ...parts, "--", path]);
}

/** An image-only PDF of `pages` rendered pages; answers the text of each page. */
function writeScan(dir, path, pages) {
  const truth = [];
  const images = [];
  for (let p = 0; p < pages; p++) {
    const lines = [];
    for (let l = 0; l < 6; l++)
      lines.push(corpus.zh[(p * 3 + l) % corpus.zh.length]);
    lines.push(corpus.en[p % corpus.en.length]);
    const image = join(dir, `scan-${String(p).padStart(2, "0")}.png`);
    run("pango-view", [
      "-q",
      "--font",
      "Noto Sans CJK SC 15",
      "--dpi",
      "150",
      "--margin",
      "80",
      "--background",
      "white",
      "--text",
      lines.join("\n"),
      "-o",
      image,
    ]);
    // An A4 sheet at 150 dpi, the text at its top, as a scanner gives it.
    run("convert", [
      image,
      "-background",
      "white",
      "-gravity",
      "northwest",
      "-extent",
      "1240x1754",
      "-units",
      "PixelsPerInch",
      "-density",
      "150",
      image,
    ]);
    images.push(image);
    truth.push(lines.join(""));
  }
  run("img2pdf", [...images, "-o", path]);
  return truth;
}

// In the page: each operation as one queued task, timed from queueing to its end.
const measure = `async (work) => {
  while (!globalThis.__qb.tasks?.isReady()) await new Promise((r) => setTimeout(r, 25));
  const queue = globalThis.__qb.tasks;
  const timed = async (input) => {
    const t = performance.now();
    const id = await queue.enqueue(input);
    for (;;) {
      const task = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(task.status)) {
        if (task.status !== "done") throw new Error(input.kind + ": " + task.error);
        return { seconds: (performance.now() - t) / 1000, output: task.output, params: task.params };
      }
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  const all = { splitMode: "each-page", pageRangeExpr: "", pageRangeStart: "", pageRangeEnd: "" };
  const extract = (input, outputDir) =>
    timed({ kind: "pdf.extract", title: "x", inputs: [input], params: { ...all, outputDir } });
  return {
    text: await extract(work.text300, work.dir + "/ours-text"),
    cjk: await extract(work.cjk50, work.dir + "/ours-cjk"),
    images: await timed({ kind: "pdf.toImages", title: "i", inputs: [work.text100],
      params: { ...all, outputDir: work.dir + "/ours-images", imageFormat: "png", imageScale: 2 } }),
    scan: await extract(work.scan10, work.dir + "/ours-scan"),
  };
}`;

function timed(fn) {
  const t = performance.now();
  fn();
  return (performance.now() - t) / 1000;
}

/** Our extraction file without its header, page heads and trailers. */
function ourBody(path) {
  return readFileSync(path, "utf8")
    .split("\n")
    .filter(
      (l) =>
        !/^(# Quillbox|来源: |页数: |扫描页 OCR|--- 第 \d+ 页|说明: |提示: )/.test(
          l,
        ),
    )
    .join("\n");
}

/** Per page, the text of our extraction file. */
function ourPages(path) {
  const pages = [];
  for (const block of readFileSync(path, "utf8")
    .split(/^--- 第 \d+ 页.*---$/m)
    .slice(1))
    pages.push(block.replace(/\n\n(说明|提示): [^\n]*\s*$/, ""));
  return pages;
}

const tokens = (text) => text.match(/[A-Za-z0-9]+|[\u3400-\u9fff]/g) ?? [];

/** The share of the reference's words (CJK: characters) that the text holds, as a multiset. */
function agreement(text, reference) {
  const left = new Map();
  for (const w of tokens(text)) left.set(w, (left.get(w) ?? 0) + 1);
  const ref = tokens(reference);
  let hit = 0;
  for (const w of ref) {
    const n = left.get(w) ?? 0;
    if (n > 0) {
      hit++;
      left.set(w, n - 1);
    }
  }
  return ref.length ? hit / ref.length : 1;
}

function editDistance(a, b) {
  const x = [...a];
  const y = [...b];
  let prev = Array.from({ length: y.length + 1 }, (_, j) => j);
  for (let i = 1; i <= x.length; i++) {
    const cur = [i];
    for (let j = 1; j <= y.length; j++)
      cur[j] = Math.min(
        prev[j] + 1,
        cur[j - 1] + 1,
        prev[j - 1] + (x[i - 1] === y[j - 1] ? 0 : 1),
      );
    prev = cur;
  }
  return prev[y.length];
}

/** Character error rate over all pages, white space ignored. */
function errorRate(pages, truth) {
  const squeeze = (s) => (s ?? "").replace(/\s+/g, "");
  let edits = 0;
  let chars = 0;
  truth.forEach((t, i) => {
    edits += editDistance(squeeze(pages[i]), squeeze(t));
    chars += squeeze(t).length;
  });
  return edits / chars;
}

function runPeers(w) {
  mkdirSync(join(w.dir, "ppm"), { recursive: true });
  mkdirSync(join(w.dir, "scan-ppm"), { recursive: true });
  const peers = {
    text: timed(() =>
      run("pdftotext", ["-layout", w.text300, join(w.dir, "peer-text.txt")]),
    ),
    cjk: timed(() =>
      run("pdftotext", ["-layout", w.cjk50, join(w.dir, "peer-cjk.txt")]),
    ),
    images: timed(() =>
      run("pdftoppm", [
        "-r",
        "144",
        "-png",
        w.text100,
        join(w.dir, "ppm", "p"),
      ]),
    ),
  };
  const scanPages = [];
  peers.scan = timed(() => {
    run("pdftoppm", [
      "-r",
      "144",
      "-png",
      w.scan10,
      join(w.dir, "scan-ppm", "p"),
    ]);
    for (const name of readdirSync(join(w.dir, "scan-ppm")).sort())
      scanPages.push(
        run(
          "tesseract",
          [join(w.dir, "scan-ppm", name), "stdout", "-l", "chi_sim+eng"],
          {
            stdio: ["ignore", "pipe", "ignore"],
          },
        ).toString(),
      );
  });
  return {
    peers,
    peerText: readFileSync(join(w.dir, "peer-text.txt"), "utf8"),
    peerCjk: readFileSync(join(w.dir, "peer-cjk.txt"), "utf8"),
    scanPages,
  };
}

async function main() {
  const x = await startXvfb();
  let work;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      work = {
        dir,
        text300: join(dir, "text300.pdf"),
        text100: join(dir, "text100.pdf"),
        cjk50: join(dir, "cjk50.pdf"),
        scan10: join(dir, "scan10.pdf"),
      };
      writeTextPdf(work.text300, 300, textLines);
      run("qpdf", [work.text300, "--pages", ".", "1-100", "--", work.text100]);
      writeCjkPdf(dir, work.cjk50, 50);
      work.truth = writeScan(dir, work.scan10, 10);
      return pageScript(`async () => (${measure})(${JSON.stringify(work)})`);
    },
  });
  let ours;
  let peer;
  try {
    ours = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 3600000))[1]);
    if (ours.error) throw new Error(ours.error);
    // The program's folder goes when it stops: the peers and the comparisons run first.
    peer = runPeers(work);
    ours.textBody = ourBody(ours.text.output);
    ours.cjkBody = ourBody(ours.cjk.output);
    ours.scanPages = ourPages(ours.scan.output);
    ours.imageCount = readdirSync(ours.images.output).filter((n) =>
      n.endsWith(".png"),
    ).length;
  } finally {
    await app.stop();
    await x.stop();
  }

  const { peers } = peer;
  const pps = (pages, s) => (pages / s).toFixed(1);
  const pct = (v) => `${(v * 100).toFixed(1)} %`;
  const met = (ok) => (ok ? "met" : "missed");
  console.log(
    "operation | ours s | peer s | ours/peer time | pages/s ours, peer | quality | target | peer",
  );
  const textAgree = agreement(ours.textBody, peer.peerText);
  const cjkAgree = agreement(ours.cjkBody, peer.peerCjk);
  for (const [name, o, p, pages, agree, tool] of [
    [
      "extraction, 300-page text PDF",
      ours.text.seconds,
      peers.text,
      300,
      textAgree,
      "pdftotext -layout",
    ],
    [
      "extraction, 50-page CJK PDF",
      ours.cjk.seconds,
      peers.cjk,
      50,
      cjkAgree,
      "pdftotext -layout",
    ],
  ]) {
    const ok = o / p <= 3 && agree >= 0.95;
    console.log(
      `${name} | ${o.toFixed(2)} | ${p.toFixed(2)} | ${(o / p).toFixed(2)}× | ${pps(pages, o)}, ${pps(pages, p)} | words agree ${pct(agree)} | ≤ 3×, ≥ 95 % ${met(ok)} | ${tool}`,
    );
  }
  const img = ours.images.seconds / peers.images;
  console.log(
    `PDF to images, 100 pages at scale 2 | ${ours.images.seconds.toFixed(2)} | ${peers.images.toFixed(2)} | ${img.toFixed(2)}× | ${pps(100, ours.images.seconds)}, ${pps(100, peers.images)} | ${ours.imageCount} PNG | ≤ 2× ${met(img <= 2)} | pdftoppm -r 144 -png`,
  );
  const ourCer = errorRate(ours.scanPages, work.truth);
  const peerCer = errorRate(peer.scanPages, work.truth);
  console.log(
    `recognition fallback, 10-page scan | ${ours.scan.seconds.toFixed(2)} | ${peers.scan.toFixed(2)} | ${(ours.scan.seconds / peers.scan).toFixed(2)}× | ${pps(10, ours.scan.seconds)}, ${pps(10, peers.scan)} | CER ${pct(ourCer)} vs ${pct(peerCer)} | CER below the peer's ${met(ourCer < peerCer)} | pdftoppm -r 144 + tesseract chi_sim+eng`,
  );
  console.log(
    `recognised pages: ${ours.scan.params.extractOcrPages} of 10; characters extracted: text ${ours.text.params.extractCharCount}, CJK ${ours.cjk.params.extractCharCount}`,
  );
}

await main();
