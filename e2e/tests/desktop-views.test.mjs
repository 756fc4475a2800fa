// Home, the task list and the recents view in the real window (GTK + WebKitGTK under Xvfb),
// light and dark, with tasks running, finished and failed. With QB_SHOTS set, each step is
// photographed there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { PAGE_HELPERS, followSteps, pageScript, startDesktop, startXvfb } from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const shots = process.env.QB_SHOTS;

test("home, task list and recents over real tasks, light and dark", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      const pics = join(dir, "pics");
      mkdirSync(join(pics, "out"), { recursive: true });
      const names = ["合同扫描.png", "发票.png", "坏图.png", "商品主图.png", "海报.png", "截图.png"];
      for (const n of names) {
        execFileSync("convert", ["-size", "320x200", "gradient:gold-purple", "-swirl", "90", join(pics, n)]);
        execFileSync("convert", ["-size", "320x200", "gradient:teal-navy", join(pics, "out", n)]);
      }
      const files = JSON.stringify(names.map((n) => [join(pics, n), join(pics, "out", n)]));
      return pageScript(`async () => {
        ${PAGE_HELPERS}
        const step = async (name) => { console.log("[qb-step] " + name); await sleep(${shots ? 6000 : 0}); };
        const r = {};
        const tab = (label) => [...document.querySelectorAll("[role=tab]")].find((b) => b.textContent.startsWith(label));
        const files = ${files};
        while (!globalThis.__qb.tasks?.isReady() || !globalThis.__qb.settings) await sleep(25);
        await globalThis.__qb.settings.setPath("appearance.theme", "light");
        // The recents listen for finished tasks once the workspace shows.
        await until("home", () => document.querySelector(".qb-home-search"));
        const queue = globalThis.__qb.tasks;
        const gate = { release: new Set() };
        queue.registerRunner("image.compress", async (ctx) => {
          for (let p = 5; !gate.release.has(ctx.task.title); p = Math.min(p + 3, 85)) {
            if (ctx.isCanceled()) return undefined;
            ctx.onProgress(p, "正在压缩 " + ctx.task.inputs[0].split("/").pop() + "…");
            await sleep(200);
          }
          if (ctx.task.title.includes("坏")) throw new Error("写入失败：磁盘已满");
          return {
            output: ctx.task.params.outputPath,
            paramsPatch: { compressBefore: 5_800_000, compressAfter: 1_450_000, compressLevel: "standard" },
          };
        });
        const job = ([input, output]) => ({
          kind: "image.compress",
          title: "图片压缩 · " + input.split("/").pop(),
          inputs: [input],
          params: { outputPath: output },
        });
        // Three finished (one failed), then a batch of three left running and waiting.
        for (const f of files.slice(0, 3)) {
          const id = await queue.enqueue(job(f));
          gate.release.add(queue.getTask(id).title);
        }
        await until("three finished", () => queue.getTasks().filter((t) => t.finishedAt).length === 3);
        await queue.enqueueMany(files.slice(3).map(job));
        await until("running", () => queue.getTasks().some((t) => t.status === "running" && t.progress > 10));

        await until("today card", () => document.querySelector(".qb-today-summary"));
        r.today = document.querySelector(".qb-today-summary").textContent;
        r.recentDone = document.querySelectorAll(".qb-recent-done-card").length;
        r.folderRow = document.querySelector('[data-guide="home-autofolder"]').textContent;
        await step("home-light");
        document.querySelector(".qb-recent-done").scrollIntoView({ block: "center" });
        await step("home-recent-done-light");

        document.querySelector(".qb-today-summary").click();
        await until("task list", () => document.querySelector(".qb-tasks-view"));
        r.batchRow = await until("batch row", () => [...document.querySelectorAll(".qb-task-title")].map((e) => e.textContent).find((t) => t.startsWith("批量")));
        r.detail = await until("detail", () => document.querySelector(".qb-task-detail header p")?.textContent);
        await step("tasks-active-light");

        tab("历史").click();
        await until("history", () => document.querySelector(".qb-task-error"));
        [...document.querySelectorAll(".qb-tasks-list .qb-task-row")].find((e) => e.textContent.includes("坏图")).click();
        await step("tasks-history-light");

        document.querySelector(".qb-view-back").click();
        await until("home", () => document.querySelector(".qb-today"));
        [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "常用记录").click();
        await until("recents", () => document.querySelectorAll(".qb-recents-view [data-file-id]").length === 4);
        r.recentsLine = document.querySelector(".qb-view-heading p").textContent;
        await step("recents-light");

        await globalThis.__qb.settings.setPath("appearance.theme", "dark");
        await sleep(300);
        await step("recents-dark");
        document.querySelector(".qb-view-back").click();
        await until("home", () => document.querySelector(".qb-today"));
        await step("home-dark");
        document.querySelector(".qb-recent-done").scrollIntoView({ block: "center" });
        await step("home-recent-done-dark");
        document.querySelector(".qb-today-summary").click();
        await until("task list", () => document.querySelector(".qb-tasks-view .qb-task-row"));
        await step("tasks-active-dark");
        for (const t of queue.getTasks()) gate.release.add(t.title);
        await until("all finished", () => queue.getActive().length === 0, 60000);
        tab("历史").click();
        await until("history group", () => document.querySelector(".qb-task-group"));
        r.group = document.querySelector(".qb-task-group-title").textContent;
        await step("tasks-history-dark");
        return r;
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 240_000);
    assert.equal(r.error, undefined, r.error);
    assert.match(r.today, /^今天办了 2 份 · 少占了约 8\.30 MB · 还有 2 个正在处理$/);
    assert.equal(r.recentDone, 2);
    assert.equal(r.folderRow, "试试自动文件夹 · 丢进去就办");
    assert.equal(r.batchRow, "批量 · 图片压缩（3 份）");
    assert.match(r.detail, /^办着 · 图片压缩 · 同批 3 份$/);
    assert.match(r.recentsLine, /^常用工具与处理过的文件 · 工具 0 · 文件 4$/);
    assert.equal(r.group, "批量提交 · 3 份 · 图片压缩");
  } finally {
    await app.stop();
  }
});
