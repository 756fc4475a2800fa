// Prints the page's export times against the peers of the same run, and their ratios.
import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import {
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";

const RENAMES = 1000;
// The long documents measured (the 4-page one carries the WebP step): QB_BENCH_PAGES="12,40".
const LONG = (process.env.QB_BENCH_PAGES ?? "12,40").split(",").map(Number);

const timed = (fn) => {
  const t = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t) / 1e9;
};
const size = (p) => statSync(p).size;

/** A document of about `pages` estimated pages: headings, paragraphs, a list, code and a quote. */
function documentOf(pages) {
  const parts = [];
  let chars = 0;
  for (let i = 1; chars < pages * 700 - 200; i++) {
    const block = [
      `## 第 ${i} 节`,
      "",
      `这一节讲排版与导出的第 ${i} 个要点，段落里有**加粗**、*斜体*和 \`行内代码\`，用来占满版面。`.repeat(
        2,
      ),
      "",
      "- 列表第一项\n- 列表第二项",
      "",
      "> 引用一句话，看看引用块的样子。",
      "",
      "```js\nconst total = items.reduce((a, b) => a + b, 0);\n```",
      "",
    ].join("\n");
    parts.push(block);
    chars += block.trim().length;
  }
  return `# 基准文档 ${pages} 页\n\n${parts.join("\n")}`;
}

// Runs in the page: each document opened by a drop and exported as PNG, WebP and PDF through the
// export button; then the WebP encode alone, then 1,000 renames as one queued task.
const measure = `async ({ docs, renamePlans, pngForWebp, webpOut }) => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, fn, ms = 600000) => {
    for (let t = 0; t < ms; t += 20) { const v = fn(); if (v) return v; await sleep(20); }
    throw new Error("timed out: " + what + " · " + (document.querySelector(".qb-md__status")?.textContent ?? ""));
  };
  const api = globalThis.__qb.api;
  const status = () => document.querySelector(".qb-md__status")?.textContent ?? "";
  const card = await until("tool", () => [...document.querySelectorAll("button")].find((b) => b.textContent.includes("图文排版")));
  card.click();
  const out = {};
  for (const doc of docs) {
    const zone = await until("zone", () => document.querySelector(".qb-uploader") || document.querySelector(".qb-md__editor"));
    if (zone.classList.contains("qb-md__editor")) {
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "关闭").click();
      await until("landing", () => document.querySelector(".qb-uploader"));
    }
    const r = document.querySelector(".qb-uploader").getBoundingClientRect();
    await api.emit("__qb:drag-drop", { type: "drop", paths: [doc.path], position: { x: Math.round((r.left + r.width / 2) * devicePixelRatio), y: Math.round((r.top + r.height / 2) * devicePixelRatio) } });
    await until("opened", () => status().startsWith("已打开"));
    const times = {};
    // WebP stops at 16,383 pixels: only the short document has a WebP long image.
    const formats = doc.pages <= 4 ? [["PNG", "长图写好了"], ["WebP", "长图写好了"]]
      : [["PNG", "长图写好了"], ["PDF", "PDF 写好了"], ["HTML", "HTML 写好了"]];
    for (const [label, done] of formats) {
      const radio = [...document.querySelectorAll(".qb-md__format")].find((l) => l.querySelector("strong").textContent === label);
      radio.querySelector("input").click();
      await until("format " + label, () => radio.querySelector("input").checked);
      await sleep(300);
      const before = status();
      const t = performance.now();
      document.querySelector(".qb-inspector .qb-md__export").click();
      const final = () => status() !== before && (status().startsWith(done) || status().includes("没成") || status().includes("失败"));
      await until(label, final, 1800000);
      if (!status().startsWith(done)) throw new Error(label + ": " + status());
      times[label] = (performance.now() - t) / 1000;
      await sleep(200);
    }
    out[doc.pages] = times;
  }
  out.outputDir = await api.invoke("pdf_default_dir");
  // The WebP step alone: the long PNG through the bridge into libwebp and onto disk.
  const png = new Uint8Array(await api.invoke("pdf_read", { path: out.outputDir + "/" + pngForWebp }));
  let t = performance.now();
  await api.invoke("save_canvas_image", { path: webpOut, bytes: png, quality: 92 });
  out.webp = (performance.now() - t) / 1000;
  // 1,000 renames as the page queues them.
  while (!globalThis.__qb.tasks?.isReady()) await sleep(20);
  const queue = globalThis.__qb.tasks;
  t = performance.now();
  const id = await queue.enqueue({ kind: "file.rename", title: "批量重命名 · " + renamePlans.length + " 个",
    inputs: renamePlans.map((p) => p.from), params: { plans: renamePlans, renameMode: "simple", renameRule: {} } });
  await until("renamed", () => ["done", "failed", "canceled"].includes(queue.getTask(id).status));
  if (queue.getTask(id).status !== "done") throw new Error("rename: " + queue.getTask(id).error);
  out.rename = (performance.now() - t) / 1000;
  return out;
}`;

async function main() {
  const x = await startXvfb();
  let filesDir;
  const docs = [4, ...LONG].map((pages) => ({ pages }));
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      filesDir = dir;
      mkdirSync(join(dir, "docs"), { recursive: true });
      mkdirSync(join(dir, "ours"), { recursive: true });
      mkdirSync(join(dir, "theirs"), { recursive: true });
      for (const d of docs) {
        d.path = join(dir, "docs", `doc${d.pages}.md`);
        writeFileSync(d.path, documentOf(d.pages));
      }
      const plans = [];
      for (let i = 0; i < RENAMES; i++) {
        const name = `f${String(i).padStart(4, "0")}.txt`;
        writeFileSync(join(dir, "ours", name), "x");
        writeFileSync(join(dir, "theirs", name), "x");
        plans.push({
          from: join(dir, "ours", name),
          to: join(dir, "ours", `x-${name}`),
          newName: `x-${name}`,
        });
      }
      // The 40-page long image, once the page wrote it, is the WebP input.
      return pageScript(
        `async () => (${measure})(${JSON.stringify({
          docs,
          renamePlans: plans,
          pngForWebp: "doc4.png",
          webpOut: join(dir, "ours-long.webp"),
        })})`,
      );
    },
  });
  try {
    const m = await app.waitFor(/\[qb-test\] (.*)/, 20 * 60 * 1000);
    const ours = JSON.parse(m[1]);
    if (ours.error) throw new Error(ours.error);
    return { ours, theirs: peers(filesDir, ours.outputDir) };
  } finally {
    await app.stop();
    await x.stop();
  }
}

function peers(dir, outputDir) {
  const theirs = { print: {} };
  for (const pages of LONG) {
    const html = join(outputDir, `doc${pages}.html`);
    theirs.print[pages] = timed(() =>
      execFileSync(
        "chromium",
        [
          "--headless",
          "--no-sandbox",
          "--disable-gpu",
          `--print-to-pdf=${join(dir, `print${pages}.pdf`)}`,
          `file://${html}`,
        ],
        { stdio: "ignore" },
      ),
    );
  }
  const png = join(outputDir, "doc4.png");
  const webp = join(dir, "cwebp.webp");
  theirs.webp = timed(() =>
    execFileSync("cwebp", ["-quiet", "-q", "92", png, "-o", webp]),
  );
  theirs.webpBytes = size(webp);
  theirs.oursWebpBytes = size(join(dir, "ours-long.webp"));
  theirs.pngSize = execFileSync("identify", [
    "-format",
    "%wx%h",
    png,
  ]).toString();
  theirs.rename = timed(() =>
    execFileSync("sh", [
      "-c",
      `cd '${join(dir, "theirs")}' && rename 's/^/x-/' f*.txt`,
    ]),
  );
  theirs.renamed = readdirSync(join(dir, "theirs")).filter((n) =>
    n.startsWith("x-"),
  ).length;
  return theirs;
}

const ratio = (a, b) => (a / b).toFixed(2);
const r = await main();
const { ours, theirs } = r;
for (const pages of LONG) {
  const o = ours[pages];
  console.log(
    `${pages} pages: PNG ${o.PNG.toFixed(2)} s, PDF ${o.PDF.toFixed(2)} s; ` +
      `chromium print ${theirs.print[pages].toFixed(2)} s; PDF/print ${ratio(o.PDF, theirs.print[pages])}, PNG/print ${ratio(o.PNG, theirs.print[pages])}`,
  );
}
console.log(
  `4 pages: PNG export ${ours[4].PNG.toFixed(2)} s, WebP export ${ours[4].WebP.toFixed(2)} s`,
);
console.log(
  `WebP of the 4-page long image (${theirs.pngSize}): ours ${ours.webp.toFixed(3)} s, ${theirs.oursWebpBytes} B; ` +
    `cwebp -q 92 ${theirs.webp.toFixed(3)} s, ${theirs.webpBytes} B; time ratio ${ratio(ours.webp, theirs.webp)} (target ≤ 1.2), ` +
    `bytes ${(((theirs.oursWebpBytes - theirs.webpBytes) / theirs.webpBytes) * 100).toFixed(2)} % (target ±1 %)`,
);
console.log(
  `${RENAMES} renames: ours ${ours.rename.toFixed(2)} s (target < 3 s), rename(1) ${theirs.rename.toFixed(2)} s (${theirs.renamed} renamed); ratio ${ratio(ours.rename, theirs.rename)}`,
);
