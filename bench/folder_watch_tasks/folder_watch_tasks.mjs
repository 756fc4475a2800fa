// The page's share of an automatic folder's latency: mv of N files into a watched folder (settle
// time 1 s) until the N-th task is queued, in the desktop program under Xvfb, against the time
// inotifywait -m -e close_write,moved_to takes to report the same mv. The page must wait the
// settle time and the 400 ms stability test; the rest is its own.
import { spawn } from "node:child_process";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";

const SIZES = [1, 100, 1000];
const WAITED_MS = 1000 + 400;
const TARGET_MS = { 1: 100, 1000: 2000 };

function stage(dir, round, n) {
  const from = join(dir, `stage-${round}`);
  mkdirSync(from, { recursive: true });
  const names = Array.from({ length: n }, (_, i) => `r${round}-${i}.png`);
  for (const name of names)
    writeFileSync(join(from, name), `not really a png ${round} ${name}`);
  return { from, names };
}

function moveAll({ from, names }, into) {
  const t0 = Date.now();
  for (const name of names) renameSync(join(from, name), join(into, name));
  return t0;
}

async function inotifyPeer(dir, n, round) {
  const into = join(dir, `peer-${round}`);
  mkdirSync(into, { recursive: true });
  const staged = stage(dir, `p${round}`, n);
  const proc = spawn("inotifywait", [
    "-m",
    "-q",
    "-e",
    "close_write,moved_to",
    "--format",
    "%f",
    into,
  ]);
  let seen = 0;
  let last = 0;
  proc.stdout.on("data", (d) => {
    seen += d.toString().split("\n").filter(Boolean).length;
    last = Date.now();
  });
  await sleep(300);
  const t0 = moveAll(staged, into);
  while (seen < n) await sleep(2);
  proc.kill();
  return last - t0;
}

const x = await startXvfb();
let base;
const app = startDesktop(x.display, [], {
  script: (dir) => {
    base = dir;
    mkdirSync(join(dir, "in"), { recursive: true });
    const watcher = {
      id: "fw-bench",
      path: join(dir, "in"),
      action: "image.compress",
      presetId: "",
      outputSubdir: "自动输出",
      boundFromRoute: "",
      imageCompressLevel: "standard",
      pdfCompressLevel: "standard",
      batchWindowSec: 10,
    };
    return pageScript(`async () => {
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      while (!(globalThis.__qb.settings?.isReady() && globalThis.__qb.tasks)) await sleep(50);
      const q = globalThis.__qb.tasks;
      // Only the queueing is measured: the tasks end at once.
      q.registerRunner("image.compress", async () => ({}));
      const s = globalThis.__qb.settings;
      await s.setPath("output.defaultDir", ${JSON.stringify(join(dir, "out"))});
      await s.setPath("folderWatch.settleSeconds", 1);
      await s.setPath("folderWatch.watchers", [${JSON.stringify(watcher)}]);
      await s.setPath("folderWatch.enabled", true);
      await sleep(1500);
      console.log("[qb-ready]");
      // The history keeps 500 tasks: count them as they end (at once) instead.
      let count = 0;
      let last = 0;
      q.onTaskDone((t) => {
        if (!t.params.fromFolderWatch) return;
        count++;
        last = Math.max(last, t.createdAt);
      });
      let reported = 0;
      for (;;) {
        if (count !== reported) {
          reported = count;
          console.log("[qb-count] " + count + " " + last);
        }
        await sleep(5);
      }
    }`);
  },
});

try {
  await app.waitFor(/\[qb-ready\]/, 90_000);
  let total = 0;
  console.log("files  page ms  beyond settle+400  inotifywait ms  ratio");
  for (const [round, n] of SIZES.entries()) {
    const staged = stage(base, round, n);
    const t0 = moveAll(staged, join(base, "in"));
    total += n;
    const m = await app.waitFor(
      new RegExp(`\\[qb-count\\] ${total} (\\d+)`),
      300_000,
    );
    const page = Number(m[1]) - t0;
    const peer = await inotifyPeer(base, n, round);
    const own = page - WAITED_MS;
    const target = TARGET_MS[n] ? `  (target ${TARGET_MS[n]} ms)` : "";
    console.log(
      `${String(n).padStart(5)}  ${String(page).padStart(7)}  ${String(own).padStart(17)}  ${String(peer).padStart(14)}  ${(own / Math.max(peer, 1)).toFixed(1)}${target}`,
    );
    await sleep(3000);
  }
} finally {
  await app.stop();
  await x.stop();
}
