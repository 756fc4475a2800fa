import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

test("the page recognises an image with the shipped models and no network", async () => {
  const dir = join(ctx.shell.dir, "home", "images");
  mkdirSync(dir, { recursive: true });
  const textFile = join(dir, "lines.txt");
  writeFileSync(textFile, "砚帆本地识别\nInvoice 2024");
  const image = join(dir, "lines.png");
  execFileSync("pango-view", [
    "--no-display", "-q", "--font", "Noto Sans CJK SC 28", "--dpi", "96", "--margin", "24",
    "--background", "white", "--foreground", "black", "-o", image, textFile,
  ]);

  const page = await openPage(ctx.browser, ctx.shell);
  const { results, progress } = await page.evaluate(async (paths) => {
    const api = globalThis.__qb.api;
    const progress = [];
    const unlisten = await api.listen("ocr-progress", (e) => progress.push(e.payload));
    const results = await api.invoke("ocr_images", { paths, language: "zh" });
    // Events travel apart from the answer: the last one may arrive just after it.
    for (let i = 0; i < 100 && progress.at(-1)?.percent !== 95; i++) await new Promise((r) => setTimeout(r, 20));
    unlisten();
    return { results, progress };
  }, [image]);

  assert.equal(results.length, 1);
  assert.equal(results[0].success, true, results[0].error);
  assert.equal(results[0].path, image);
  assert.deepEqual(results[0].lines, ["砚帆本地识别", "Invoice 2024"]);
  assert.deepEqual(progress.at(-1), { percent: 95, message: "识别完成" });
  assert.ok(progress.some((p) => p.message === "使用安装包内置模型"));
  // Start-up may copy the shipped set into the user folder; nothing may have been downloaded.
  const userModels = join(ctx.shell.dir, "home", ".quillbox", "models");
  for (const name of ["pp-ocrv5_mobile_det.onnx", "pp-ocrv5_mobile_rec.onnx", "ppocrv5_dict.txt"])
    assert.equal(existsSync(join(userModels, name)), false, name);

  const refused = await page.evaluate(() =>
    globalThis.__qb.api.invoke("ocr_images", { paths: [], language: "zh" }).catch((e) => String(e.message ?? e)),
  );
  assert.match(refused, /请先选择图片/);
  await page.close();
});
