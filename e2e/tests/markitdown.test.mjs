// The Markdown converter page in Chromium against the real core: the extension panel probing the
// download site (the bucket address routed to the loopback HTTPS server, since the page policy
// admits only the built-in hosts), a stand-in converter package installed from disk, two
// documents converted and the Markdown files handed to the layout tool.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { request } from "node:https";
import { createInterface } from "node:readline";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";

import {
  openPage,
  pageHook,
  sharedShellAndBrowser,
  tempDir,
} from "../support/harness.mjs";

const SOURCE = resolve(import.meta.dirname, "../..");
const BUCKET = "https://dl.merrowfield.example/";
const work = tempDir("qbmarkitdown-");
const packages = join(work, "packages");
const opened = join(work, "opened.txt");

// A stand-in for the desktop's opener first on PATH: it notes the address it was given.
mkdirSync(join(work, "bin"));
writeFileSync(
  join(work, "bin/xdg-open"),
  `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`,
);
chmodSync(join(work, "bin/xdg-open"), 0o755);
process.env.PATH = `${join(work, "bin")}:${process.env.PATH}`;

const ctx = sharedShellAndBrowser();
let server;

before(async () => {
  execFileSync("/usr/bin/python3", [
    join(SOURCE, "tests/markitdown/make_packages.py"),
    packages,
  ]);
  const proc = spawn("/usr/bin/python3", [
    join(SOURCE, "tests/support/https_server.py"),
    join(work, "server"),
    packages,
  ]);
  mkdirSync(join(work, "server"), { recursive: true });
  const [line] = await createInterface({ input: proc.stdout })
    [Symbol.asyncIterator]()
    .next()
    .then((r) => [r.value]);
  server = {
    proc,
    port: Number(line),
    ca: readFileSync(join(work, "server/ca.pem")),
  };
});

after(() => server?.proc.kill());

/** Sends requests for the bucket to the loopback server's `path`, or answers them with `answer`. */
async function routeBucket(page, route) {
  await page.unroute(`${BUCKET}**`);
  await page.route(`${BUCKET}**`, async (r) => {
    const method = r.request().method();
    const own = route.answer?.(method);
    if (own) return r.fulfill(own);
    const range = r.request().headers().range;
    const headers = range ? { range } : {};
    const res = await new Promise((done, fail) => {
      const req = request(
        {
          host: "127.0.0.1",
          port: server.port,
          path: route.path,
          method,
          ca: server.ca,
          headers,
        },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () =>
            done({
              status: res.statusCode,
              headers: res.headers,
              body: Buffer.concat(chunks),
            }),
          );
        },
      );
      req.on("error", fail);
      req.end();
    });
    await r.fulfill(res);
  });
}

async function openConverter(page) {
  await page.getByPlaceholder("搜索工具或航线…").waitFor();
  await page
    .getByRole("button", { name: /文档转 Markdown/ })
    .first()
    .click();
  await page
    .getByRole("heading", { level: 1, name: "文档转 Markdown" })
    .waitFor();
}

const panel = (page) => page.locator(".qb-markitdown-panel");
const panelButton = (page, name) =>
  panel(page).getByRole("button", { name, exact: true });

test("the panel tells a package missing on the site, a NoSuchKey answer and a partial answer", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  await routeBucket(page, { path: "/status/404" });
  await openConverter(page);
  await panel(page)
    .getByText("这台要 markitdown-0.1.0-linux-x64.zip")
    .waitFor();
  await panelButton(page, "再查下载站").waitFor();
  await panelButton(page, "从本地安装").waitFor();
  assert.equal(await panelButton(page, "一键安装").count(), 0);

  // A storage service that refuses a HEAD and names the missing key in its error body.
  await routeBucket(page, { path: "/nosuchkey/x.zip" });
  await panelButton(page, "再查下载站").click();
  const missing =
    "下载站还没有 markitdown-0.1.0-linux-x64.zip。有现成 zip 就「从本地安装」，或等包传上再一键装。";
  await panel(page).getByText(missing).waitFor();

  // No HEAD, but a one-byte range: the package is there, and the browser opens its address.
  await routeBucket(page, {
    path: "/files/good.zip",
    answer: (method) =>
      method === "HEAD" ? { status: 405, body: "" } : undefined,
  });
  await panel(page).getByRole("button", { name: "用浏览器下载" }).click();
  await panel(page).getByText(`${missing} · 下好后点「从本地安装」`).waitFor();
  assert.equal(
    readFileSync(opened, "utf8").trim(),
    `${BUCKET}extensions/markitdown-0.1.0-linux-x64.zip`,
  );
  await page.close();
});

test("install from a local package, convert two documents, open them in the layout tool", async () => {
  const docs = join(work, "docs");
  mkdirSync(docs, { recursive: true });
  const inputs = ["季度报告.final.docx", "slides.pptx"].map((n) =>
    join(docs, n),
  );
  inputs.forEach((p, i) => writeFileSync(p, `正文 ${i + 1}\n`));
  const out = join(work, "md");

  const page = await openPage(ctx.browser, ctx.shell);
  await routeBucket(page, { path: "/files/good.zip" });
  await openConverter(page);
  await panelButton(page, "一键安装").waitFor();

  // Dropped files are listed; the run asks first and then queues one task.
  const box = await page.locator(".qb-uploader").first().boundingBox();
  const scale = await page.evaluate(() => devicePixelRatio);
  await pageHook(page, "drag-drop", {
    window: "main",
    paths: inputs,
    x: (box.x + box.width / 2) * scale,
    y: (box.y + box.height / 2) * scale,
  });
  await page.getByText("已选 2 份 · 转成 Markdown").waitFor();

  await pageHook(page, "dialog-script", {
    answers: [join(packages, "good.zip")],
  });
  await panelButton(page, "从本地安装").click();
  await panel(page)
    .getByText("可以转了（v0.1.0）")
    .waitFor({ timeout: 60_000 });
  await panelButton(page, "卸掉").waitFor();

  await pageHook(page, "dialog-script", { answers: [out] });
  await page.locator(".qb-path-picker button").click();
  await page.locator(".qb-path-picker__path", { hasText: "md" }).waitFor();

  await page
    .locator(".qb-office-page__run", { hasText: "转成 Markdown" })
    .click();
  await page
    .getByRole("button", { name: "打开图文排版" })
    .waitFor({ timeout: 60_000 });
  const [task] = await page.evaluate(() =>
    globalThis.__qb.tasks.getTasks().filter((t) => t.kind === "doc.toMarkdown"),
  );
  assert.equal(task.status, "done");
  assert.equal(task.title, "文档转 Markdown · 2 份");
  assert.equal(task.output, out);
  const written = [join(out, "季度报告.final.md"), join(out, "slides.md")];
  assert.deepEqual(task.params.markitdownOutputs, written);
  assert.equal(task.params.markitdownCount, 2);
  assert.equal(
    readFileSync(written[0], "utf8"),
    "# 季度报告.final.docx\n\n正文 1\n",
  );

  await page.getByRole("button", { name: "打开图文排版" }).click();
  await page.getByRole("heading", { level: 1, name: /图文排版/ }).waitFor();
  await page.getByText("季度报告.final.md").first().waitFor();
  assert.ok(existsSync(written[1]));
  await page.close();
});
