// Prints, per back end, the page's own timings of the bridge and their ratio to the in-process
// call API.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { pageScript, startDesktop, startXvfb } from "../../e2e/support/desktop.mjs";
import { openPage, startBrowser } from "../../e2e/support/harness.mjs";
import { buildDir, startShell } from "../../e2e/support/shell.mjs";

const CALLS = Number(process.env.QB_BENCH_CALLS ?? 10000);
const MB = Number(process.env.QB_BENCH_MB ?? 50);

// Runs in the page: sequential small calls, then one large write and read. The pages' clocks are
// coarse (WebKit rounds to whole milliseconds), so small calls are timed ten at a time.
const measure = `async ({ dir, calls, mb }) => {
  const api = globalThis.__qb.api;
  const times = [];
  for (let i = 0; i < calls; i += 10) {
    const t = performance.now();
    for (let j = 0; j < 10; j++) await api.invoke("pdf_default_dir");
    times.push((performance.now() - t) / 10);
  }
  times.sort((a, b) => a - b);
  const bytes = new Uint8Array(mb * 1024 * 1024);
  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
  const path = dir + "/bench.bin";
  let t = performance.now();
  await api.invoke("pdf_save", { path, bytes });
  const save = performance.now() - t;
  t = performance.now();
  const back = await api.invoke("pdf_read", { path });
  const read = performance.now() - t;
  if (back.byteLength !== bytes.length) throw new Error("read " + back.byteLength + " bytes");
  return { p50: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)],
           saveMBs: mb / (save / 1000), readMBs: mb / (read / 1000) };
}`;

function inProcess() {
  const out = execFileSync(join(buildDir, "bench_bridge_in_process"), [String(CALLS), String(MB)]);
  return JSON.parse(out.toString());
}

async function browser() {
  const shell = await startShell([], { hooks: false });
  const chromium = await startBrowser();
  try {
    const page = await openPage(chromium, shell);
    return await page.evaluate(`(${measure})(${JSON.stringify({ dir: shell.dir, calls: CALLS, mb: MB })})`);
  } finally {
    await chromium.close();
    await shell.stop();
  }
}

async function desktop() {
  const x = await startXvfb();
  const app = startDesktop(x.display, [], {
    script: (dir) => pageScript(`async () => (${measure})(${JSON.stringify({ dir: dir.replace(/\/files$/, ""), calls: CALLS, mb: MB })})`),
  });
  try {
    const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 600000))[1]);
    if (r.error) throw new Error(r.error);
    return r;
  } finally {
    await app.stop();
    await x.stop();
  }
}

const base = inProcess();
const rows = [["in-process call API", base]];
rows.push(["browser back end (Chromium, HTTP)", await browser()]);
rows.push(["desktop back end (WebKitGTK)", await desktop()]);

const f = (v, d = 3) => v.toFixed(d);
console.log(`bridge: ${CALLS} small calls (pdf_default_dir, per-call time of each run of ten), pdf_save and pdf_read of ${MB} MB`);
for (const [name, r] of rows) {
  console.log(
    `${name.padEnd(36)} p50 ${f(r.p50)} ms  p99 ${f(r.p99)} ms  save ${f(r.saveMBs, 0)} MB/s  read ${f(r.readMBs, 0)} MB/s`,
  );
}
for (const [name, r] of rows.slice(1)) {
  console.log(
    `${name.padEnd(36)} ratio to in-process: p50 ${f(r.p50 / base.p50, 1)}x  save ${f(base.saveMBs / r.saveMBs, 1)}x slower  read ${f(base.readMBs / r.readMBs, 1)}x slower`,
  );
}
