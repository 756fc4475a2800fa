// Each compression level and each target format over the corpus: a queued task in the real window
// against the bare native command called from the same page, and against mogrify on copies.
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  readdirSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";

const corpus = process.env.QB_CORPUS;
const build = process.env.QB_BUILD_DIR;
const web = join(build, "..", "web");
const ROUNDS = 3;
const files = readdirSync(corpus)
  .filter((f) => /\.(png|jpe?g|webp|bmp)$/.test(f))
  .map((f) => join(corpus, f));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const RUNS = [
  {
    kind: "image.compress",
    name: "standard",
    params: { compressLevel: "standard", jpegQuality: 85 },
  },
  {
    kind: "image.compress",
    name: "strong",
    params: { compressLevel: "strong", jpegQuality: 72 },
  },
  {
    kind: "image.format",
    name: "to png",
    params: { targetFormat: "png", quality: 90 },
  },
  {
    kind: "image.format",
    name: "to jpg",
    params: { targetFormat: "jpg", quality: 90 },
  },
  {
    kind: "image.format",
    name: "to webp",
    params: { targetFormat: "webp", quality: 90 },
  },
];

// Runs in the page: per run and round, the queued task and the bare command, in turn order.
const measure = `async ({ files, runs, rounds, out }) => {
  while (!globalThis.__qb.tasks?.isReady()) await new Promise((r) => setTimeout(r, 25));
  const queue = globalThis.__qb.tasks;
  const { invoke } = globalThis.__qb.api;
  const ext = (p) => p.slice(p.lastIndexOf(".") + 1).toLowerCase().replace("jpeg", "jpg");
  const task = async (input) => {
    const t = performance.now();
    const id = await queue.enqueue(input);
    for (;;) {
      const rec = queue.getTask(id);
      if (["done", "failed", "canceled"].includes(rec.status)) {
        if (rec.status !== "done") throw new Error(input.kind + ": " + rec.error);
        return { seconds: (performance.now() - t) / 1000, task: rec };
      }
      await new Promise((r) => setTimeout(r, 2));
    }
  };
  const bare = async (run, dir) => {
    const inputs = run.kind === "image.format" ? files.filter((f) => ext(f) !== run.params.targetFormat) : files;
    const items = inputs.map((f, i) => ({ inputPath: f, outputPath: dir + "/" + i + "-" + f.slice(f.lastIndexOf("/") + 1) }));
    const t = performance.now();
    const results = run.kind === "image.compress"
      ? await invoke("compress_images_cmd", { items, level: run.params.compressLevel, jpegQuality: run.params.jpegQuality })
      : await invoke("convert_images_cmd", { items, targetFormat: run.params.targetFormat, quality: run.params.quality });
    return { seconds: (performance.now() - t) / 1000, results };
  };
  const report = [];
  for (const [k, run] of runs.entries()) {
    const rows = [];
    let last;
    for (let i = 0; i < rounds; i++) {
      const dir = out + "/" + k + "-" + i;
      const viaTask = () => task({ kind: run.kind, title: run.name, inputs: files, params: { ...run.params, outputDir: dir + "/task" } });
      const viaBare = () => bare(run, dir + "/bare");
      const [a, b] = i % 2 === 0 ? [await viaTask(), await viaBare()] : [null, await viaBare()];
      const t = a ?? (await viaTask());
      rows.push([t.seconds, b.seconds]);
      last = b.results;
    }
    report.push({ name: run.name, rows, results: last });
  }
  return report;
}`;

function mogrify(run, dir) {
  mkdirSync(dir, { recursive: true });
  const inputs = files.filter(
    (f) =>
      run.kind !== "image.format" ||
      !f.toLowerCase().endsWith(`.${run.params.targetFormat}`),
  );
  for (const f of inputs) copyFileSync(f, join(dir, f.split("/").at(-1)));
  const copies = inputs.map((f) => join(dir, f.split("/").at(-1)));
  const args =
    run.kind === "image.compress"
      ? run.params.compressLevel === "strong"
        ? ["-resize", "2048x2048>", "-quality", "72", "-format", "jpg"]
        : ["-quality", String(run.params.jpegQuality)]
      : [
          "-quality",
          String(run.params.quality),
          "-format",
          run.params.targetFormat,
        ];
  const t = performance.now();
  execFileSync("mogrify", [...args, "-path", dir, ...copies]);
  return (performance.now() - t) / 1000;
}

const x = await startXvfb();
const out = join(corpus, "out");
let app;
try {
  app = startDesktop(x.display, [], {
    script: () =>
      pageScript(
        `() => (${measure})(${JSON.stringify({ files, runs: RUNS, rounds: ROUNDS, out })})`,
      ),
  });
  const [, json] = await app.waitFor(/\[qb-test\] (.*)/, 1_800_000);
  const report = JSON.parse(json);
  if (report.error) throw new Error(report.error);

  console.log(`corpus: ${files.length} files, ${ROUNDS} rounds, medians`);
  console.log(
    "run        task s   command s  page share  mogrify s  ours/mogrify",
  );
  for (const [k, r] of report.entries()) {
    const task = median(r.rows.map(([t]) => t));
    const bare = median(r.rows.map(([, b]) => b));
    const share = median(r.rows.map(([t, b]) => (t - b) / t));
    const peer = median(
      [0, 1, 2].map((i) => mogrify(RUNS[k], join(out, `mogrify-${k}-${i}`))),
    );
    console.log(
      `${r.name.padEnd(10)} ${task.toFixed(3).padStart(7)} ${bare.toFixed(3).padStart(10)} ${(share * 100).toFixed(1).padStart(9)} % ${peer.toFixed(3).padStart(10)} ${(task / peer).toFixed(2).padStart(12)}`,
    );
  }

  // The estimate against what was written, per level.
  const metrics = files.map((f) =>
    JSON.parse(
      execFileSync(
        join(build, "quillbox-call"),
        ["image_file_metrics", JSON.stringify({ path: f })],
        { encoding: "utf8" },
      ),
    ),
  );
  for (const [k, r] of report.entries()) {
    const run = RUNS[k];
    if (run.kind !== "image.compress") continue;
    const cases = metrics.map((m) => ({
      metrics: m,
      level: run.params.compressLevel,
      quality: run.params.jpegQuality,
    }));
    const input = join(corpus, `estimate-${k}.json`);
    writeFileSync(input, JSON.stringify(cases));
    const predicted = JSON.parse(
      execFileSync(
        join(web, "node_modules/.bin/vite-node"),
        [join(import.meta.dirname, "estimate-cli.ts"), input],
        {
          cwd: web,
          encoding: "utf8",
        },
      )
        .trim()
        .split("\n")
        .at(-1),
    );
    const ratios = r.results
      .map((res, i) =>
        res.success && predicted[i]
          ? predicted[i] / statSync(res.outputPath).size
          : null,
      )
      .filter((v) => v !== null);
    const worst = ratios.reduce(
      (w, v) => (Math.abs(Math.log(v)) > Math.abs(Math.log(w)) ? v : w),
      1,
    );
    console.log(
      `estimate ${run.name}: predicted ÷ actual bytes median ${median(ratios).toFixed(2)}, worst ${worst.toFixed(2)} (${ratios.length} files)`,
    );
  }
  console.log("target: page share under 5 %");
} finally {
  await app?.stop();
  await x.stop();
}
