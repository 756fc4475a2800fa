// Each treatment of each file: a queued clean-up in the real window, the bytes' round trip
// through pdf_read and pdf_save alone, and ImageMagick's convert doing the same work.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";

const corpus = process.env.QB_CORPUS;
const ROUNDS = 3;
const FILES = ["photo.jpg", "photo.png"].map((f) => join(corpus, f));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The middle quarter of the image.
const QUARTER = { x: 0.25, y: 0.25, w: 0.5, h: 0.5 };
const MODES = [
  {
    mode: "blackout",
    peer: ["-fill", "black", "-draw", "rectangle 1000,750 2999,2249"],
  },
  {
    mode: "mosaic",
    peer: [
      "-region",
      "2000x1500+1000+750",
      "-scale",
      "6.25%",
      "-scale",
      "1600%",
    ],
  },
  { mode: "stripMeta", peer: ["-strip"] },
];

const measure = `async ({ files, modes, rounds, out, quarter }) => {
  while (!globalThis.__qb.tasks?.isReady()) await new Promise((r) => setTimeout(r, 25));
  const queue = globalThis.__qb.tasks;
  const { invoke } = globalThis.__qb.api;
  const task = async (input) => {
    const t = performance.now();
    const id = await queue.enqueue(input);
    for (;;) {
      const rec = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(rec.status)) {
        if (rec.status !== "done") throw new Error(input.params.mode + ": " + rec.error);
        return { seconds: (performance.now() - t) / 1000, output: rec.output };
      }
      await new Promise((r) => setTimeout(r, 2));
    }
  };
  // The runner's own byte traffic: the input read, and its output written again.
  const bytes = async (input, output, dir) => {
    const t0 = performance.now();
    await invoke("pdf_read", { path: input });
    const t1 = performance.now();
    const written = new Uint8Array(await invoke("pdf_read", { path: output }));
    const t2 = performance.now();
    await invoke("pdf_save", { path: dir + "/copy", bytes: written });
    const t3 = performance.now();
    return (t1 - t0 + (t3 - t2)) / 1000;
  };
  const report = [];
  for (const file of files)
    for (const m of modes) {
      const rows = [];
      for (let i = 0; i < rounds; i++) {
        const dir = out + "/" + m.mode + "-" + i;
        const params = { outputDir: dir, mode: m.mode, mosaicBlock: 16, regions: m.mode === "stripMeta" ? [] : [quarter] };
        const t = await task({ kind: "image.cleanup", title: m.mode, inputs: [file], params });
        rows.push([t.seconds, await bytes(file, t.output, dir)]);
      }
      report.push({ file, mode: m.mode, rows });
    }
  return report;
}`;

function peer(file, args, dir) {
  mkdirSync(dir, { recursive: true });
  const t = performance.now();
  execFileSync("convert", [file, ...args, join(dir, file.split("/").at(-1))]);
  return (performance.now() - t) / 1000;
}

const x = await startXvfb();
const out = join(corpus, "out");
let app;
try {
  app = startDesktop(x.display, [], {
    script: () =>
      pageScript(
        `() => (${measure})(${JSON.stringify({ files: FILES, modes: MODES, rounds: ROUNDS, out, quarter: QUARTER })})`,
      ),
  });
  const [, json] = await app.waitFor(/\[qb-test\] (.*)/, 1_800_000);
  const report = JSON.parse(json);
  if (report.error) throw new Error(report.error);
  console.log(`12 MP (4000 × 3000), ${ROUNDS} rounds, medians`);
  console.log(
    "file       mode       task s  bytes share  convert s  ours/convert",
  );
  for (const r of report) {
    const task = median(r.rows.map(([t]) => t));
    const share = median(r.rows.map(([t, b]) => b / t));
    const args = MODES.find((m) => m.mode === r.mode).peer;
    const ref = median(
      [0, 1, 2].map((i) => peer(r.file, args, join(out, `im-${r.mode}-${i}`))),
    );
    console.log(
      `${r.file.split("/").at(-1).padEnd(10)} ${r.mode.padEnd(10)} ${task.toFixed(3).padStart(6)} ${(share * 100).toFixed(1).padStart(10)} % ${ref.toFixed(3).padStart(10)} ${(task / ref).toFixed(2).padStart(13)}`,
    );
  }
} finally {
  await app?.stop();
  await x.stop();
}
