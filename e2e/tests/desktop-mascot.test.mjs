// 阿帆 in the desktop program under Xvfb: the figure in the main window, its reaction to a
// finished task, and the desktop mascot's own window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { followSteps, PAGE_HELPERS, pageScript, startDesktop, startXvfb } from "../support/desktop.mjs";

// QB_SHOTS=folder keeps photographs of each step.
const shots = process.env.QB_SHOTS;

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

test("the figure in the window, light and dark, and its word on a finished task", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      execFileSync("convert", ["-size", "320x240", "gradient:#7c3aed-#facc15", join(dir, "a.png")]);
      return pageScript(`async () => {
        ${PAGE_HELPERS}
        const step = (name) => console.log("[qb-step] " + name);
        await until("settings", () => globalThis.__qb.settings?.isReady() && globalThis.__qb.tasks?.isReady());
        const settings = globalThis.__qb.settings;
        await settings.setPath("appearance.theme", "light");
        const mascot = await until("mascot", () => document.querySelector("[data-testid=mascot]"));
        const box = mascot.getBoundingClientRect();
        const place = { right: innerWidth - box.right, bottom: innerHeight - box.bottom };
        step("mascot-light");
        await sleep(5500);
        await settings.setPath("appearance.theme", "dark");
        mascot.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: box.x + 20, clientY: box.y + 20 }));
        mascot.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, clientX: box.x + 20, clientY: box.y + 20 }));
        const tip = (await until("tip", () => document.querySelector(".qb-mascot-bubble"))).textContent;
        step("mascot-dark-tip");
        await sleep(5500);
        const queue = globalThis.__qb.tasks;
        const id = await queue.enqueue({ kind: "image.compress", title: "图", inputs: [${JSON.stringify(join(dir, "a.png"))}], params: { outputDir: ${JSON.stringify(dir)}, compressLevel: "standard" } });
        await until("done", () => ["done", "failed"].includes(queue.getTask(id).status), 60000);
        const toast = await until("toast", () => document.querySelector(".qb-mascot-toast"));
        step("mascot-task-done");
        await sleep(5500);
        return { place, tip, status: queue.getTask(id).status, toast: toast.textContent };
      }`);
    },
  });
  try {
    const r = await followSteps(app, x.display, shots, 120000, 4000);
    assert.equal(r.error, undefined);
    assert.deepEqual(r.place, { right: 24, bottom: 92 });
    assert.ok(r.tip.length > 0);
    assert.equal(r.status, "done");
    assert.equal(r.toast, "图片压缩 · 压缩好了。图片小一点，加载快一点。");
  } finally {
    await app.stop();
  }
});
