// One run of each marking operation in the real window, beside the peer tool doing the same work.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";

const top = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const build = process.env.QB_BUILD_DIR;

// A text PDF of `pages` A4 pages with a few lines each, normalised by qpdf.
function writeTextPdf(path, pages) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    null,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  const kids = [];
  for (let i = 0; i < pages; i++) {
    let content = `BT /F1 20 Tf 72 760 Td (Contract page ${i + 1}) Tj ET\n`;
    for (let l = 0; l < 30; l++)
      content += `BT /F1 10 Tf 72 ${720 - l * 16} Td (Clause ${l}: the quick brown fox jumps over the lazy dog) Tj ET\n`;
    kids.push(`${objects.length + 1} 0 R`);
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length + 2} 0 R >>`,
    );
    objects.push(
      `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    );
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${pages} >>`;
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = Buffer.byteLength(out, "latin1");
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const raw = `${path}.raw`;
  execFileSync("sh", ["-c", 'cat > "$1"', "sh", raw], {
    input: Buffer.from(out, "latin1"),
  });
  execFileSync("qpdf", [raw, path]);
}

function timed(fn) {
  const t = performance.now();
  fn();
  return (performance.now() - t) / 1000;
}

const size = (p) => statSync(p).size;

// Runs in the page: each operation as a queued task, the knock-out through the stamp module.
const measure = `async ({ dir, twenty, hundred, stamp }) => {
  while (!globalThis.__qb.tasks?.isReady() || !globalThis.__qb.pdfStamp) await new Promise((r) => setTimeout(r, 25));
  const queue = globalThis.__qb.tasks;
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
  out.watermark = await run({ kind: "pdf.watermark", title: "w", inputs: [twenty],
    params: { watermarkText: "机密 {页码}", outputPath: dir + "/ours-watermark.pdf", watermarkTiled: true } });
  out.bundle = await run({ kind: "pdf.bundle", title: "b", inputs: [hundred],
    params: { outputPath: dir + "/ours-bundle.pdf", addPageNumbers: false, userPassword: "pw" } });
  const regions = Array.from({ length: 20 }, (_, i) => ({ pageIndex: i, x: 0.1, y: 0.1, w: 0.5, h: 0.05 }));
  out.blackout = await run({ kind: "pdf.edit", title: "e", inputs: [twenty],
    params: { outputDir: dir, regions, outputPathOverrides: { [twenty]: dir + "/ours-blackout.pdf" } } });
  const { knockOutStamp, knockOutStampPixels } = await globalThis.__qb.pdfStamp();
  let t = performance.now();
  const result = await knockOutStamp(stamp);
  out.knockout = (performance.now() - t) / 1000;
  out.knockedOut = result.knockedOut;
  const bitmap = await createImageBitmap(new Blob([result.bytes], { type: "image/png" }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext("2d");
  ctx.drawImage(bitmap, 0, 0);
  const pixels = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
  t = performance.now();
  knockOutStampPixels(pixels);
  out.fill = (performance.now() - t) / 1000;
  return out;
}`;

function pageBuild() {
  const dist = mkdtempSync(join(tmpdir(), "qb-page-"));
  const packDir = mkdtempSync(join(tmpdir(), "qb-pack-"));
  try {
    const vite = timed(() =>
      execFileSync(join(top, "scripts", "build-page"), [dist], {
        stdio: "ignore",
      }),
    );
    const pack = join(packDir, "page.pack");
    const cold = timed(() =>
      execFileSync(join(build, "qb_pack_assets"), [dist, pack, "11"]),
    );
    const warm = timed(() =>
      execFileSync(join(build, "qb_pack_assets"), [dist, pack, "11"]),
    );
    const font = size(join(dist, "fonts", "NotoSansSC-Regular.otf"));
    return { vite, cold, warm, pack: size(pack), font };
  } finally {
    rmSync(dist, { recursive: true, force: true });
    rmSync(packDir, { recursive: true, force: true });
  }
}

function runPeers({ dir, twenty, hundred, stamp }) {
  const wm = join(dir, "wm.pdf");
  execFileSync("pango-view", [
    "-q",
    "--text",
    "机密 砚帆",
    "--font",
    "Noto Sans CJK SC 42",
    "-o",
    wm,
  ]);
  mkdirSync(join(dir, "ppm"), { recursive: true });
  const peers = {
    overlay: timed(() =>
      execFileSync("qpdf", [
        twenty,
        "--overlay",
        wm,
        "--",
        join(dir, "qpdf-watermark.pdf"),
      ]),
    ),
    encrypt: timed(() =>
      execFileSync("qpdf", [
        "--encrypt",
        "pw",
        "pw",
        "256",
        "--",
        hundred,
        join(dir, "qpdf-bundle.pdf"),
      ]),
    ),
    raster: timed(() => {
      execFileSync("pdftoppm", [
        "-r",
        "144",
        "-jpeg",
        twenty,
        join(dir, "ppm", "p"),
      ]);
      execFileSync("sh", [
        "-c",
        'img2pdf "$1"/ppm/p-*.jpg -o "$1"/img2pdf.pdf',
        "sh",
        dir,
      ]);
    }),
    floodfill: timed(() =>
      execFileSync("convert", [
        stamp,
        "-fuzz",
        "28%",
        "-fill",
        "none",
        "-draw",
        "color 0,0 floodfill",
        join(dir, "magick-stamp.png"),
      ]),
    ),
  };
  const sizes = {};
  for (const name of [
    "ours-watermark",
    "qpdf-watermark",
    "ours-bundle",
    "qpdf-bundle",
    "ours-blackout",
    "img2pdf",
  ])
    sizes[name] = size(join(dir, `${name}.pdf`));
  return { peers, sizes };
}

async function main() {
  const x = await startXvfb();
  let work;
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      const twenty = join(dir, "twenty.pdf");
      writeTextPdf(twenty, 20);
      const hundred = join(dir, "hundred.pdf");
      writeTextPdf(hundred, 100);
      const stamp = join(dir, "stamp.png");
      execFileSync("convert", [
        "-size",
        "4000x4000",
        "xc:white",
        "-fill",
        "none",
        "-stroke",
        "#d01010",
        "-strokewidth",
        "120",
        "-draw",
        "circle 2000,2000 2000,400",
        stamp,
      ]);
      work = { dir, twenty, hundred, stamp };
      return pageScript(`async () => (${measure})(${JSON.stringify(work)})`);
    },
  });
  let ours;
  let peers;
  let sizes;
  try {
    ours = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 1800000))[1]);
    if (ours.error) throw new Error(ours.error);
    // The program's folder goes when it stops: the peers run first.
    ({ peers, sizes } = runPeers(work));
  } finally {
    await app.stop();
    await x.stop();
  }
  const r = (a, b) => (a / b).toFixed(2);
  const rows = [
    [
      "CJK watermark, 20 pages",
      ours.watermark,
      peers.overlay,
      "watermark",
      "qpdf --overlay",
      3,
    ],
    [
      "bundle encryption, 100 pages",
      ours.bundle,
      peers.encrypt,
      "bundle",
      "qpdf --encrypt 256",
      3,
    ],
    [
      "black-out, 20 pages",
      ours.blackout,
      peers.raster,
      "blackout",
      "pdftoppm -r 144 + img2pdf",
      3,
    ],
    [
      "stamp knock-out 4000²",
      ours.knockout,
      peers.floodfill,
      null,
      "convert -fuzz 28% floodfill",
      2,
    ],
  ];
  const peerFile = {
    watermark: "qpdf-watermark",
    bundle: "qpdf-bundle",
    blackout: "img2pdf",
  };
  console.log(
    "operation | ours s | peer s | time ratio | target | bytes ours / peer | peer",
  );
  for (const [name, a, b, file, peer, target] of rows) {
    const ok = a / b <= target ? "met" : "missed";
    const bytes = file
      ? `${sizes[`ours-${file}`]} / ${sizes[peerFile[file]]}`
      : "—";
    console.log(
      `${name} | ${a.toFixed(2)} | ${b.toFixed(2)} | ${r(a, b)}× | ≤ ${target}× ${ok} | ${bytes} | ${peer}`,
    );
  }
  console.log(
    `knock-out: the flood fill alone ${ours.fill.toFixed(3)} s (the rest is decoding and PNG encoding); knocked out: ${ours.knockedOut}`,
  );
  const page = pageBuild();
  const mb = (n) => (n / 1048576).toFixed(1) + " MB";
  console.log(
    `page rebuild: vite ${page.vite.toFixed(1)} s; pack at quality 11 cold ${page.cold.toFixed(1)} s, warm ${page.warm.toFixed(1)} s; pack ${mb(page.pack)} with the font (${mb(page.font)} raw)`,
  );
  for (const exe of ["quillbox", "quillbox-web"])
    console.log(`${exe}: ${mb(size(join(build, exe)))}`);
}

await main();
