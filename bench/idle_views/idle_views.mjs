// How much CPU the program and its web processes take while the views stand still, per second of
// wall time, as a share of one core. The page script announces each phase; this side samples
// /proc for the program and every process below it.
import { readdirSync, readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

import { PAGE_HELPERS, pageScript, startDesktop, startXvfb } from "../../e2e/support/desktop.mjs";

const PHASE_MS = 10_000;
const AFTER_NAV_MS = 5_000;
const SAMPLE_MS = 250;
const WARM_UP_MS = 25_000;
const TICKS = 100; // USER_HZ on Linux

const TARGETS = { idle: 0.02, tasks: 0.15, burst: 1.0 };

function ticksOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

/** CPU seconds used so far by `root` itself and by all processes below it. */
function treeSeconds(root) {
  const all = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const s = ticksOf(Number(name));
    if (s) all.set(Number(name), s);
  }
  const inTree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, s] of all)
      if (!inTree.has(pid) && inTree.has(s.ppid)) {
        inTree.add(pid);
        grew = true;
      }
  }
  let ticks = 0;
  for (const pid of inTree) ticks += all.get(pid)?.ticks ?? 0;
  const own = all.get(root)?.ticks ?? 0;
  return { all: ticks / TICKS, own: own / TICKS };
}

/** Share of one core over `ms`, and the highest share of any whole second within it. */
async function measure(pid, ms) {
  const sample = () => {
    const s = treeSeconds(pid);
    return { t: performance.now(), cpu: s.all, own: s.own };
  };
  const samples = [sample()];
  const end = samples[0].t + ms;
  while (performance.now() < end) {
    await sleep(SAMPLE_MS);
    samples.push(sample());
  }
  const first = samples[0];
  const last = samples[samples.length - 1];
  const per = 1000 / SAMPLE_MS;
  let burst = 0;
  for (let i = per; i < samples.length; i++) {
    const a = samples[i - per];
    const b = samples[i];
    burst = Math.max(burst, (b.cpu - a.cpu) / ((b.t - a.t) / 1000));
  }
  const wall = (last.t - first.t) / 1000;
  return { mean: (last.cpu - first.cpu) / wall, program: (last.own - first.own) / wall, burst };
}

// Runs in the page: each phase is announced, then held a little longer than this side measures.
const script = `async () => {
  ${PAGE_HELPERS}
  const phase = async (name, ms = ${PHASE_MS}) => {
    console.log("[qb-phase] " + name);
    await sleep(ms + 1500);
  };
  while (!globalThis.__qb.tasks?.isReady()) await sleep(25);
  const queue = globalThis.__qb.tasks;
  await until("home", () => document.querySelector(".qb-home-search input"));
  // The start-up work (maintenance, model copies, the update check) is over by then.
  await sleep(${WARM_UP_MS});
  document.querySelector(".qb-home-search input").focus();
  await phase("home-focused");
  document.querySelector(".qb-home-search input").blur();
  await phase("home-blurred");

  let stop = false;
  queue.setConcurrency(4);
  queue.registerRunner("image.compress", async (ctx) => {
    for (let i = 0; !stop; i++) {
      ctx.onProgress(Math.min(95, i / 8), "正在压缩 (" + (i % 5 + 1) + "/5)…");
      await sleep(50);
    }
    return { output: "/tmp/none.png" };
  });
  for (let i = 0; i < 4; i++)
    await queue.enqueue({ kind: "image.compress", title: "图片压缩 · " + i, inputs: ["/tmp/" + i + ".png"], params: {} });
  await until("four running", () => queue.getTasks().filter((t) => t.status === "running").length === 4);
  await sleep(2000);
  // The same four tasks seen from home: what the queue's progress costs without the list.
  await phase("home-tasks");
  [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "任务记录").click();
  await until("four running", () => document.querySelectorAll(".qb-tasks-list .qb-task-row").length === 4);
  await sleep(2000);
  await phase("tasks-running");
  stop = true;
  try {
    await until("finished", () => queue.getActive().length === 0, 180000);
  } catch (e) {
    return { error: e.message + " " + JSON.stringify(queue.getTasks().map((t) => [t.status, t.progress, t.error])) };
  }
  await sleep(2000);
  await phase("tasks-idle");

  window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true }));
  await until("home again", () => document.querySelector(".qb-home-search input"));
  await phase("after-ctrl-k", ${AFTER_NAV_MS});
  return { ok: true };
}`;

const pct = (v) => `${(v * 100).toFixed(1)} %`;
const targetOf = (name) =>
  name === "home-tasks"
    ? "the peer of tasks-running"
    : name === "tasks-running"
    ? `mean ≤ ${pct(TARGETS.tasks)}`
    : name === "after-ctrl-k"
      ? `1 s ≤ ${pct(TARGETS.burst)}`
      : `mean ≤ ${pct(TARGETS.idle)}`;

const x = await startXvfb();
// QB_BENCH_EXE runs another build (an older one, for a before/after of the home phases).
const exe = process.env.QB_BENCH_EXE;
const app = startDesktop(x.display, [], { script: () => pageScript(script), ...(exe && { exe }) });
const results = {};
try {
  const plan = [
    ["home-focused", PHASE_MS],
    ["home-blurred", PHASE_MS],
    ["home-tasks", PHASE_MS],
    ["tasks-running", PHASE_MS],
    ["tasks-idle", PHASE_MS],
    ["after-ctrl-k", AFTER_NAV_MS],
  ];
  for (const [name, ms] of plan) {
    await app.waitFor(new RegExp(`\\[qb-phase\\] ${name}\\b`), 120_000);
    if (Object.keys(results).length === 0)
      console.log("phase            mean CPU   (program)   worst 1 s   target (share of one core)");
    const r = (results[name] = await measure(app.proc.pid, ms));
    console.log(
      `${name.padEnd(16)} ${pct(r.mean).padStart(8)}   ${pct(r.program).padStart(9)}   ${pct(r.burst).padStart(9)}   ${targetOf(name)}`,
    );
  }
  await app.waitFor(/\[qb-test\] /, 60_000);
} finally {
  await app.stop();
  await x.stop();
}

