import assert from "node:assert/strict";
import { test } from "node:test";

import { openPage, pageHook as hook, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();

test("the page creates, moves and asks about windows; the options are kept", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const got = await page.evaluate(async () => {
    const { windows } = globalThis.__qb.api;
    const rejection = (p) => p.then(() => "(no rejection)", (e) => e);
    const pet = await windows.createWindow("pet", {
      url: "/?pet=1",
      title: "阿帆",
      width: 280,
      height: 236,
      resizable: false,
      decorations: false,
      transparent: true,
      shadow: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      focus: false,
      visible: true,
      x: 1616,
      y: 732,
    });
    await pet.setPosition({ x: 100, y: 120 });
    await pet.setIgnoreCursorEvents(true);
    await windows.createWindow("feedback", {
      url: "https://survey.example/form",
      title: "用户反馈",
      width: 900,
      height: 700,
      minWidth: 640,
      minHeight: 480,
      center: true,
    });
    return {
      position: await pet.outerPosition(),
      size: await pet.outerSize(),
      scale: await pet.scaleFactor(),
      visible: await pet.isVisible(),
      labels: (await windows.getAllWindows()).map((w) => w.label),
      missing: await windows.getWindow("update"),
      primary: await windows.primaryMonitor(),
      again: await rejection(windows.createWindow("pet", {})),
      badUrl: await rejection(windows.createWindow("x", { url: "file:///etc/passwd" })),
      badLabel: await rejection(windows.createWindow("../x", {})),
      zoom: await rejection(windows.getCurrentWindow().setZoom(1.25)),
      gone: await rejection(new windows.ShellWindow("nope").show()),
    };
  });
  assert.deepEqual(got.position, { x: 100, y: 120 });
  assert.deepEqual(got.size, { width: 280, height: 236 });
  assert.equal(got.scale, 1);
  assert.equal(got.visible, true);
  assert.deepEqual(got.labels, ["feedback", "main", "pet"]);
  assert.equal(got.missing, null);
  assert.deepEqual(got.primary.workArea, {
    position: { x: 0, y: 0 },
    size: { width: 1920, height: 1040 },
  });
  assert.equal(got.again, "窗口已存在：pet");
  assert.equal(got.badUrl, "窗口地址无效：file:///etc/passwd");
  assert.equal(got.badLabel, "窗口标签无效：../x");
  assert.equal(got.zoom, "此窗口不支持缩放");
  assert.equal(got.gone, "找不到窗口：nope");

  const state = await hook(page, "state");
  const pet = state.windows.pet;
  assert.equal(pet.alwaysOnTop, true);
  assert.equal(pet.inTaskBar, false);
  assert.equal(pet.focused, false);
  assert.equal(pet.ignoreCursorEvents, true);
  assert.deepEqual(pet.options, {
    title: "阿帆",
    pageQuery: "?pet=1",
    outsideUrl: "",
    minSize: { width: 0, height: 0 },
    resizable: false,
    decorations: false,
    transparent: true,
    focus: false,
    center: false,
  });
  const feedback = state.windows.feedback;
  assert.equal(feedback.options.outsideUrl, "https://survey.example/form");
  assert.deepEqual(feedback.position, { x: 510, y: 170 });
  await page.evaluate(async () => {
    await (await globalThis.__qb.api.windows.getWindow("feedback")).destroy();
  });
  assert.deepEqual((await hook(page, "state")).destroyed, ["feedback"]);
  await page.close();
});

test("a close request reaches the window's page, which may veto it", async () => {
  const main = await openPage(ctx.browser, ctx.shell);
  await main.evaluate(() =>
    globalThis.__qb.api.windows.createWindow("update", {
      url: "/?update=1",
      width: 400,
      height: 280,
    }),
  );
  const update = await openPage(ctx.browser, ctx.shell, "&qbwindow=update");
  // The main window keeps itself open; the update window lets itself close.
  await main.evaluate(async () => {
    globalThis.vetoed = 0;
    await globalThis.__qb.api.windows.getCurrentWindow().onCloseRequested((e) => {
      globalThis.vetoed++;
      e.preventDefault();
    });
  });
  await update.evaluate(async () => {
    globalThis.asked = 0;
    await globalThis.__qb.api.windows.getCurrentWindow().onCloseRequested(() => {
      globalThis.asked++;
    });
  });
  await hook(main, "close-request", { window: "main" });
  await hook(main, "close-request", { window: "update" });
  await main.waitForFunction(() => globalThis.vetoed === 1);
  await update.waitForFunction(() => globalThis.asked === 1);
  for (let i = 0; i < 50 && !(await hook(main, "state")).destroyed.includes("update"); i++) {
    await new Promise((r) => setTimeout(r, 20));
  }
  const state = await hook(main, "state");
  assert.ok(state.windows.main, "main stays");
  assert.equal(state.windows.main.closeRequests, 1);
  assert.ok(state.destroyed.includes("update"));
  await main.close();
  await update.close();
});

test("dialogs carry the page's texts and return the scripted answers", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const done = "已在文件夹中定位输出文件。";
  await hook(page, "dialog-script", {
    answers: ["/home/u/合同.pdf", ["/p/1.png", "/p/2.jpg"], true, "/out/结果.txt", false],
  });
  const got = await page.evaluate(async (done) => {
    const { dialog } = globalThis.__qb.api;
    return [
      await dialog.open({ title: "选择 PDF", filters: [{ name: "PDF", extensions: ["pdf"] }] }),
      await dialog.open({
        multiple: true,
        filters: [{ name: "图片", extensions: ["png", "jpg"] }],
      }),
      await dialog.ask("确定要清空吗？", {
        title: "砚帆",
        kind: "warning",
        okLabel: "清空",
        cancelLabel: "取消",
      }),
      await dialog.save({ defaultPath: "/out/结果.txt" }),
      await dialog.confirm("覆盖已有文件？", "输出冲突"),
      await dialog.open({ directory: true }),
      await dialog.message(done, { title: "任务完成" }),
    ];
  }, done);
  assert.deepEqual(got, [
    "/home/u/合同.pdf",
    ["/p/1.png", "/p/2.jpg"],
    true,
    "/out/结果.txt",
    false,
    null,
    undefined,
  ]);
  // The page's own start may show messages of its own meanwhile; those are not the test's.
  const asked = (await hook(page, "state")).dialogs.filter(
    (d) => d.kind !== "message" || d.message === done,
  );
  assert.deepEqual(
    asked.map((d) => [d.kind, d.title, d.message]),
    [
      ["open", "选择 PDF", ""],
      ["open", "", ""],
      ["ask", "砚帆", "确定要清空吗？"],
      ["save", "", ""],
      ["confirm", "输出冲突", "覆盖已有文件？"],
      ["open", "", ""],
      ["message", "任务完成", "已在文件夹中定位输出文件。"],
    ],
  );
  assert.deepEqual(asked[0].filters, [{ name: "PDF", extensions: ["pdf"] }]);
  assert.equal(asked[1].multiple, true);
  assert.deepEqual(
    [asked[2].level, asked[2].okLabel, asked[2].cancelLabel],
    ["warning", "清空", "取消"],
  );
  assert.equal(asked[5].directory, true);
  await page.close();
});

test("files dropped on a window reach its page with their paths and positions", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  await page.evaluate(async () => {
    globalThis.drops = [];
    await globalThis.__qb.api.windows
      .getCurrentWindow()
      .onDragDropEvent((e) => globalThis.drops.push(e));
  });
  const paths = ["/d/a 1.pdf", "/d/b.png"];
  await hook(page, "drag-drop", { window: "main", paths, x: 300, y: 200 });
  await page.waitForFunction(() => globalThis.drops.length === 3);
  const drops = await page.evaluate(() => globalThis.drops);
  assert.deepEqual(drops, [
    { type: "enter", paths: ["/d/a 1.pdf", "/d/b.png"], position: { x: 300, y: 200 } },
    { type: "over", position: { x: 300, y: 200 } },
    { type: "drop", paths: ["/d/a 1.pdf", "/d/b.png"], position: { x: 300, y: 200 } },
  ]);
  await page.close();
});
