import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

test("the page learns its folders and version, and reads and creates only inside them", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  mkdirSync(ctx.shell.dataDir, { recursive: true });
  writeFileSync(join(ctx.shell.dataDir, "maintenance.json"), '{"appVersion":"1.19.0"}');
  const outside = join(ctx.shell.dir, "outside.txt");
  writeFileSync(outside, "secret");
  const got = await page.evaluate(async (outside) => {
    const { app, fs } = globalThis.__qb.api;
    const rejection = (p) => p.then(() => "(no rejection)", (e) => e);
    const info = await app.appInfo();
    await fs.mkdir(`${info.dataDir}/extensions/markitdown`, { recursive: true });
    return {
      info,
      version: await app.getVersion(),
      record: await fs.readTextFile(`${info.dataDir}/maintenance.json`),
      made: await fs.exists(`${info.dataDir}/extensions/markitdown`),
      missing: await fs.exists(`${info.cacheDir}/updates/none.zip`),
      readOutside: await rejection(fs.readTextFile(outside)),
      escape: await rejection(fs.mkdir(`${info.dataDir}/../escaped`)),
    };
  }, outside);
  assert.equal(got.info.name, "砚帆");
  assert.equal(got.version, "1.19.0");
  assert.equal(got.info.dataDir, ctx.shell.dataDir);
  assert.equal(got.record, '{"appVersion":"1.19.0"}');
  assert.equal(got.made, true);
  assert.equal(got.missing, false);
  assert.match(got.readOutside, /^不允许访问应用文件夹以外的路径/);
  assert.match(got.escape, /^不允许访问应用文件夹以外的路径/);
  assert.equal(existsSync(join(ctx.shell.dataDir, "../escaped")), false);
  await page.close();
});

test("temporary files anywhere and then their emptied folder are removed, a full folder never", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const dir = join(ctx.shell.dir, "outputs");
  mkdirSync(join(dir, "keep"), { recursive: true });
  mkdirSync(join(dir, "tmp"), { recursive: true });
  writeFileSync(join(dir, "keep", "kept.txt"), "x");
  for (const name of ["a.part", "b.pdf", "tmp/p0001.jpg"]) writeFileSync(join(dir, name), "x");
  const failure = await page.evaluate(async (dir) => {
    const { fs } = globalThis.__qb.api;
    await fs.remove([`${dir}/a.part`, `${dir}/b.pdf`, `${dir}/tmp/p0001.jpg`]);
    await fs.remove(`${dir}/tmp`);
    return fs.remove(`${dir}/keep`).then(() => "(no rejection)", (e) => e);
  }, dir);
  assert.equal(existsSync(join(dir, "a.part")), false);
  assert.equal(existsSync(join(dir, "b.pdf")), false);
  assert.equal(existsSync(join(dir, "tmp")), false);
  assert.equal(existsSync(join(dir, "keep", "kept.txt")), true);
  assert.match(failure, /^只能删除空文件夹/);
  await page.close();
});
