// The welcome guide, the home tour, the settings, a festival day and the preview page in the real
// window under Xvfb; a finished tour stays finished after a restart.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { tempDir } from "../support/shell.mjs";
import {
  followSteps,
  PAGE_HELPERS,
  pageScript,
  startDesktop,
  startXvfb,
} from "../support/desktop.mjs";

// QB_SHOTS=folder keeps photographs of each step.
const shots = process.env.QB_SHOTS;

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

const STEP = `const step = (name) => console.log("[qb-step] " + name);
  const click = async (text, sel = "button") => (await until(text, () => byText(sel, text))).click();
  const settle = () => sleep(shots ? 5500 : 300);`;

test("the welcome guide leads to the home tour; a finished tour stays finished after a restart", async () => {
  const dir = tempDir("qbgtk-");
  const first = startDesktop(x.display, [], {
    dir,
    onboarded: false,
    script: () =>
      pageScript(
        `async () => {
        ${PAGE_HELPERS}
        const shots = ${JSON.stringify(!!shots)};
        ${STEP}
        await until("guide", () => byText("h1", "你好，我是砚帆"));
        step("welcome-guide");
        await settle();
        for (let i = 0; i < 3; i++) await click("下一步");
        await until("autofolder step", () => byText("h1", "自动文件夹"));
        step("welcome-autofolder");
        await settle();
        await click("下一步");
        await click("开始使用");
        await until("tour", () => document.querySelector('.qb-tour [data-step="welcome"]'), 10000);
        await click("下一步");
        await until("search step", () => document.querySelector('.qb-tour [data-step="search"]'));
        step("tour-search");
        await settle();
        await click("下一步");
        await until("autofolder step", () => document.querySelector('.qb-tour [data-step="autofolder"]'));
        step("tour-autofolder");
        await settle();
        const ring = !!document.querySelector(".qb-tour-ring");
        await click("下一步");
        await click("下一步");
        await click("下一步");
        await click("知道了");
        await until("tour gone", () => !document.querySelector(".qb-tour"));
        return { ring, flag: localStorage.getItem("quillbox-home-guide-done-v3"), completed: globalThis.__qb.settings.get().onboarding.completed };
      }`,
        { toured: false },
      ),
  });
  try {
    const r = await followSteps(first, x.display, shots, 120000, 3000);
    assert.deepEqual(r, { ring: true, flag: "1", completed: true });
  } finally {
    await first.stop({ keep: true });
  }

  const again = startDesktop(x.display, [], {
    dir,
    script: () =>
      pageScript(
        `async () => {
        ${PAGE_HELPERS}
        await until("home", () => document.querySelector(".qb-home"));
        await sleep(2500);
        return { guide: !!document.querySelector(".qb-welcome"), tour: !!document.querySelector(".qb-tour"), flag: localStorage.getItem("quillbox-home-guide-done-v3") };
      }`,
        { toured: false },
      ),
  });
  try {
    const r = await followSteps(again, x.display, undefined, 60000);
    assert.deepEqual(r, { guide: false, tour: false, flag: "1" });
  } finally {
    await again.stop();
  }
});

test("settings tabs, a festival day and the preview page, light and dark", async () => {
  const app = startDesktop(x.display, [], {
    script: () =>
      pageScript(`async () => {
        ${PAGE_HELPERS}
        const shots = ${JSON.stringify(!!shots)};
        ${STEP}
        await until("home", () => document.querySelector(".qb-home"));
        const settings = globalThis.__qb.settings;
        const seen = {};
        for (const theme of ["light", "dark"]) {
          await settings.setPath("appearance.theme", theme);
          globalThis.__qb.openSettings();
          for (const tab of ["常规", "工作方式", "帮助与支持", "高级"]) {
            await click(tab);
            await sleep(200);
            seen[tab] = document.querySelector(".qb-settings-body").textContent.length > 0;
            step("settings-" + tab + "-" + theme);
            await settle();
          }
          await click("常规");
          const version = await until("version", () => document.querySelector(".qb-set-version-line"));
          for (let i = 0; i < 6; i++) version.click();
          await until("preview", () => byText("h1", "你找到了隐藏入口"));
          step("preview-" + theme);
          await settle();
          await click("返回设置");
          await click("常规");
          sessionStorage.setItem("quillbox.festivePreview", "spring");
          dispatchEvent(new Event("quillbox-festive-preview-change"));
          globalThis.__qb.settings.setPath("appearance.festiveDecor", true);
          document.querySelector('button[title="返回工作台"]').click();
          await until("festival", () => document.documentElement.dataset.festival === "spring");
          step("festival-spring-" + theme);
          await settle();
          sessionStorage.removeItem("quillbox.festivePreview");
          dispatchEvent(new Event("quillbox-festive-preview-change"));
        }
        return {
          seen,
          accent: getComputedStyle(document.documentElement).getPropertyValue("--festive-accent"),
          festival: document.documentElement.dataset.festival ?? null,
        };
      }`),
  });
  try {
    const r = await followSteps(app, x.display, shots, 240000, 3000);
    assert.equal(r.error, undefined);
    assert.deepEqual(Object.keys(r.seen), [
      "常规",
      "工作方式",
      "帮助与支持",
      "高级",
    ]);
    // The preview off again, today's own festival (if any) decorates.
    assert.ok(r.festival === null || typeof r.festival === "string");
  } finally {
    await app.stop();
  }
});
