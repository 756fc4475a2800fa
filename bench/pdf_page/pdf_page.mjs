// Thumbnails, probe and scrolling of the PDF page in the desktop back end, each against the
// command-line peer on the same file.
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

import {
  PAGE_HELPERS,
  pageScript,
  startDesktop,
  startXvfb,
} from "../../e2e/support/desktop.mjs";
import { writeTextPdf } from "../../e2e/support/pdf.mjs";

const FIRST = 36;
const LONG_PAGES = 300;
const BIG_PAGES = 1000;
// About 50 kB of text a page makes the 1,000-page file about 50 MB.
const BIG_LINES = 900;

function timed(fn) {
  const t = performance.now();
  fn();
  return (performance.now() - t) / 1000;
}

// Runs in the page: the grid of the long file from its drop to 36 thumbnails, the scroll with a
// timer heartbeat, then the big file's probe from its drop to its page count in the list.
const measure = (long, big) => `async () => {
  ${PAGE_HELPERS}
  const result = {};
  await openTool("PDF 拆分");
  let zone = await until("drop zone", () => document.querySelector(".qb-uploader"));
  let t = performance.now();
  await drop([${JSON.stringify(long)}], zone);
  await until("thumbnails", () => document.querySelectorAll(".qb-pdf-card__thumb img").length >= ${FIRST}, 300000);
  result.thumbSeconds = (performance.now() - t) / 1000;

  const scroller = await until("grid", () => document.querySelector(".qb-pdf-grid__scroll"));
  let last = performance.now();
  let worst = 0;
  const beat = setInterval(() => {
    const now = performance.now();
    worst = Math.max(worst, now - last);
    last = now;
  }, 5);
  t = performance.now();
  for (let top = 0; top < scroller.scrollHeight; top += 120) {
    scroller.scrollTop = top;
    await new Promise((r) => requestAnimationFrame(() => r()));
  }
  await sleep(500);
  clearInterval(beat);
  result.scrollSeconds = (performance.now() - t) / 1000;
  result.worstStallMs = worst;

  const back = document.querySelector(".qb-tool-header-back");
  if (!back) return { error: "no header: " + document.querySelector("h1")?.textContent + " / " + document.body.textContent.slice(0, 200), ...result };
  back.click();
  await openTool("PDF 压缩");
  zone = await until("compress zone", () => document.querySelector(".qb-uploader"));
  t = performance.now();
  await drop([${JSON.stringify(big)}], zone);
  await until("count", () => document.body.textContent.includes("${BIG_PAGES} 页"), 300000);
  result.probeSeconds = (performance.now() - t) / 1000;
  return result;
}`;

const x = await startXvfb();
let app;
try {
  let long;
  let big;
  app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      long = join(dir, "long.pdf");
      big = join(dir, "big.pdf");
      writeTextPdf(long, LONG_PAGES, (n) => [
        `Long page ${n}`,
        `Body text of page ${n}`,
      ]);
      const filler = "Lorem ipsum dolor sit amet consectetur adipiscing";
      writeTextPdf(big, BIG_PAGES, (n) =>
        Array.from({ length: BIG_LINES }, (_, i) =>
          i === 0 ? `Big page ${n}` : filler,
        ),
      );
      return pageScript(measure(long, big));
    },
  });
  const [, json] = await app.waitFor(/\[qb-test\] (.*)/, 1_800_000);
  const r = JSON.parse(json);
  if (r.error)
    throw new Error(
      r.error +
        "\n" +
        app
          .output()
          .split("\n")
          .filter((l) => /rror/.test(l))
          .slice(0, 12)
          .join("\n"),
    );

  const out = join(app.dir, "ppm");
  mkdirSync(out, { recursive: true });
  const pdftoppm = timed(() =>
    execFileSync("pdftoppm", [
      "-scale-to",
      "120",
      "-jpeg",
      "-f",
      "1",
      "-l",
      String(FIRST),
      long,
      join(out, "p"),
    ]),
  );
  const qpdf = timed(() => execFileSync("qpdf", ["--show-npages", big]));
  const pdfinfo = timed(() => execFileSync("pdfinfo", [big]));
  const mb = statSync(big).size / 1e6;

  const ratio = (a, b) => (a / b).toFixed(2);
  console.log(
    `first ${FIRST} thumbnails of ${LONG_PAGES} pages: page ${r.thumbSeconds.toFixed(2)} s, pdftoppm ${pdftoppm.toFixed(2)} s, ratio ${ratio(r.thumbSeconds, pdftoppm)} (target ≤ 2)`,
  );
  console.log(
    `probe of ${mb.toFixed(1)} MB, ${BIG_PAGES} pages: page ${r.probeSeconds.toFixed(2)} s, qpdf ${qpdf.toFixed(2)} s (ratio ${ratio(r.probeSeconds, qpdf)}), pdfinfo ${pdfinfo.toFixed(2)} s (ratio ${ratio(r.probeSeconds, pdfinfo)})`,
  );
  console.log(
    `scrolling the grid end to end (${r.scrollSeconds.toFixed(1)} s): longest stall ${r.worstStallMs.toFixed(0)} ms (target ≤ 100)`,
  );
} finally {
  await app?.stop();
  await x.stop();
}
