import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";

import type { TaskRecord } from "../db/tasks";
import { type AppSettings, defaultSettings } from "../settings/defaults";
import type { TrayOptions } from "../shell-api/desktop";
import { heldRunner, probedQueue, settle, waitFor } from "../test-support/queue-host";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { createCloseRequestHandler, type CloseAnswer } from "./close-request";
import { exitApplication, PENDING_UPDATE_KEY } from "./exit";
import { createLaunchAtLogin } from "./login";
import { createGlobalSearchShortcut, searchAccelerator } from "./search-shortcut";
import { createTray } from "./tray";
import { buildTrayModel, trayActionOf, trayTooltip, type TrayState } from "./tray-model";

vi.setConfig({ testTimeout: 60_000 });

const task = (i: number, status = "running", current: string | null = null) => ({
  id: `t${i}`,
  title: `任务${i}`,
  status,
  current,
});
const fwOff = { enabled: false, hasFolder: true, watching: false, lastSummary: null };
const state = (over: Partial<TrayState> = {}): TrayState => ({
  active: [],
  folderWatch: fwOff,
  routes: [],
  ...over,
});
const labels = (s: TrayState) =>
  buildTrayModel(s).menu.map((m) => ("separator" in m ? "—" : m.label));

describe("tray model", () => {
  test("no task: the fixed entries only, no title", () => {
    const model = buildTrayModel(state());
    expect(model.title).toBe("");
    expect(model.tooltip).toBe("砚帆 Quillbox · 左键显示 · 右键菜单");
    expect(labels(state())).toEqual([
      "打开砚帆",
      "打开工作台",
      "打开任务",
      "打开航线",
      "—",
      "打开自动文件夹",
      "—",
      "PDF 压缩",
      "PDF 合并",
      "图片 OCR",
      "—",
      "访问官网",
      "意见反馈",
      "—",
      "退出",
    ]);
  });

  test("five running tasks: title 5, three lines with cancel, the rest counted", () => {
    const active = [task(1, "running", "第 2 页"), task(2), task(3, "queued"), task(4), task(5)];
    const model = buildTrayModel(state({ active }));
    expect(model.title).toBe("5");
    expect(labels(state({ active })).slice(0, 8)).toEqual([
      "进行中 · 任务1 — 第 2 页",
      "  取消此任务",
      "进行中 · 任务2",
      "  取消此任务",
      "排队 · 任务3",
      "  取消此任务",
      "另有 2 个任务…",
      "—",
    ]);
    const ids = model.menu.flatMap((m) => ("id" in m ? [m.id] : []));
    expect(ids.slice(0, 2).map(trayActionOf)).toEqual([
      { kind: "task", taskId: "t1" },
      { kind: "cancel", taskId: "t1" },
    ]);
  });

  test.each([
    [{ enabled: true, hasFolder: true, watching: true, lastSummary: null }, "关闭自动文件夹"],
    [{ enabled: false, hasFolder: true, watching: false, lastSummary: null }, "打开自动文件夹"],
    [
      { enabled: true, hasFolder: false, watching: false, lastSummary: null },
      "自动文件夹 · 去设置",
    ],
  ])("automatic folder entry %#", (folderWatch, label) => {
    expect(labels(state({ folderWatch }))).toContain(label);
  });

  test("four routes: the first three, each starting its route", () => {
    const routes = ["a", "b", "c", "d"].map((id) => ({ id, title: `航线${id}` }));
    const model = buildTrayModel(state({ routes }));
    const mine = model.menu.filter((m) => "label" in m && m.label.startsWith("我的 · "));
    expect(mine.map((m) => "id" in m && [m.label, trayActionOf(m.id)])).toEqual([
      ["我的 · 航线a", { kind: "route", routeId: "a" }],
      ["我的 · 航线b", { kind: "route", routeId: "b" }],
      ["我的 · 航线c", { kind: "route", routeId: "c" }],
    ]);
  });

  test("a title with _ and : stays whole, and its id still names the task", () => {
    const active = [{ id: "x:_1", title: "scan_01:final", status: "queued", current: null }];
    const model = buildTrayModel(state({ active }));
    const first = model.menu[0];
    expect(first).toMatchObject({ label: "排队 · scan_01:final" });
    expect("id" in first && trayActionOf(first.id)).toEqual({ kind: "task", taskId: "x:_1" });
    expect(trayActionOf("nonsense")).toBeNull();
    expect(trayActionOf("task:")).toBeNull();
  });
});

describe("tray tooltip", () => {
  const watching = (lastSummary: string | null) => ({
    enabled: true,
    hasFolder: true,
    watching: true,
    lastSummary,
  });
  test.each([
    [[], fwOff, "砚帆 Quillbox · 左键显示 · 右键菜单"],
    [[], watching(null), "砚帆 Quillbox — 自动文件夹开着 · 左键显示"],
    [[], watching("刚办好 · a.png"), "砚帆 Quillbox — 自动文件夹 · 刚办好 · a.png · 左键显示"],
    [[task(1), task(2)], fwOff, "砚帆 Quillbox — 2 个进行中 · 左键显示"],
    [[task(1, "queued")], fwOff, "砚帆 Quillbox — 1 个排着队 · 左键显示"],
    [
      [task(1), task(2, "queued"), task(3, "queued")],
      watching(null),
      "砚帆 Quillbox — 自动文件夹开着，1 个进行中，2 个排着队 · 左键显示",
    ],
  ])("%# %j", (active, folderWatch, tooltip) => {
    expect(trayTooltip({ active, folderWatch })).toBe(tooltip);
  });
});

function settingsWith(behavior: Partial<AppSettings["behavior"]> = {}) {
  let s = defaultSettings();
  s = { ...s, behavior: { ...s.behavior, ...behavior } };
  const writes: [string, unknown][] = [];
  return {
    ready: true,
    isReady() {
      return this.ready;
    },
    get: () => s,
    setPath: async (path: string, value: unknown) => {
      writes.push([path, value]);
      const key = path.split(".")[1] as keyof AppSettings["behavior"];
      s = { ...s, behavior: { ...s.behavior, [key]: value } };
    },
    writes,
  };
}

describe("close request", () => {
  function setup(
    behavior: Partial<AppSettings["behavior"]> = {},
    answers: (CloseAnswer | null)[] = [],
  ) {
    const settings = settingsWith(behavior);
    const acts: string[] = [];
    let asked = 0;
    const pending: ((a: CloseAnswer | null) => void)[] = [];
    const handler = createCloseRequestHandler({
      settings,
      ask: () => {
        asked++;
        if (answers.length) return Promise.resolve(answers.shift()!);
        return new Promise((r) => pending.push(r));
      },
      hideToTray: async () => void acts.push("minimize"),
      exit: async () => void acts.push("exit"),
    });
    return { settings, acts, handler, asked: () => asked, pending };
  }

  test("settings not loaded: hides to the tray unasked", async () => {
    const t = setup();
    t.settings.ready = false;
    await t.handler();
    expect([t.acts, t.asked()]).toEqual([["minimize"], 0]);
  });

  test("a remembered exit exits unasked", async () => {
    const t = setup({ closeActionPrompted: true, closeAction: "exit" });
    await t.handler();
    expect([t.acts, t.asked()]).toEqual([["exit"], 0]);
  });

  test("remembering stores the choice; an unticked box asks again next time; cancel does nothing", async () => {
    const t = setup({}, [
      null,
      { action: "minimize", remember: false },
      { action: "exit", remember: true },
    ]);
    await t.handler();
    expect(t.acts).toEqual([]);
    await t.handler();
    expect(t.settings.writes).toEqual([]);
    await t.handler();
    expect(t.acts).toEqual(["minimize", "exit"]);
    expect(t.asked()).toBe(3);
    expect(t.settings.writes).toEqual([
      ["behavior.closeAction", "exit"],
      ["behavior.closeActionPrompted", true],
    ]);
  });

  test("a second request while the dialog is open shares its answer", async () => {
    const t = setup();
    const first = t.handler();
    const second = t.handler();
    await waitFor(() => t.pending.length === 1, "the dialog");
    t.pending[0]({ action: "minimize", remember: false });
    await Promise.all([first, second]);
    expect([t.acts, t.asked()]).toEqual([["minimize"], 1]);
  });
});

describe("global search shortcut", () => {
  test("off, changed key, unchanged settings, refused registration", async () => {
    const settings = settingsWith({ searchShortcut: true, searchShortcutKey: "k" });
    const calls: string[] = [];
    let refuse = false;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = createGlobalSearchShortcut({
      settings,
      shortcut: {
        register: async (a) => {
          calls.push(`+${a}`);
          if (refuse) throw "held by another program";
        },
        unregister: async (a) => void calls.push(`-${a}`),
      },
    });
    await s.syncGlobalSearchShortcut();
    await s.syncGlobalSearchShortcut();
    expect(calls).toEqual(["+CommandOrControl+k"]);

    await settings.setPath("behavior.searchShortcutKey", "j");
    await s.syncGlobalSearchShortcut();
    expect(calls.slice(1)).toEqual(["-CommandOrControl+k", "+CommandOrControl+j"]);

    await settings.setPath("behavior.searchShortcut", false);
    await s.syncGlobalSearchShortcut();
    expect(calls.slice(3)).toEqual(["-CommandOrControl+j"]);
    expect(s.registered()).toBeNull();

    await settings.setPath("behavior.searchShortcut", true);
    refuse = true;
    await s.syncGlobalSearchShortcut();
    expect(s.registered()).toBeNull();
    expect(warn).toHaveBeenCalledWith(
      "[global-shortcut] 注册失败",
      "CommandOrControl+j",
      expect.anything(),
    );
    refuse = false;
    await s.syncGlobalSearchShortcut();
    expect(s.registered()).toBe("CommandOrControl+j");
    warn.mockRestore();
  });

  test("the backslash setting", () => {
    const b = defaultSettings().behavior;
    expect(searchAccelerator({ ...b, searchShortcutKey: "\\" })).toBe("CommandOrControl+backslash");
    expect(searchAccelerator({ ...b, searchShortcut: false })).toBeNull();
  });
});

describe("launch at login", () => {
  test("the system's answer is stored; a failed read keeps the setting; a failed switch leaves it", async () => {
    const settings = settingsWith({ launchAtLogin: true });
    let enabled = false;
    let broken = false;
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const login = createLaunchAtLogin({
      settings,
      autostart: {
        refresh: async () => {
          if (broken) throw "unreadable";
          return enabled;
        },
        enable: async () => {
          if (broken) throw "read-only";
          enabled = true;
        },
        disable: async () => void (enabled = false),
      },
    });
    expect(await login.syncLaunchAtLoginFromOs()).toBe(false);
    expect(settings.get().behavior.launchAtLogin).toBe(false);
    broken = true;
    expect(await login.syncLaunchAtLoginFromOs()).toBe(false);
    await expect(login.setLaunchAtLogin(true)).rejects.toBe("read-only");
    expect(settings.get().behavior.launchAtLogin).toBe(false);
    broken = false;
    await login.setLaunchAtLogin(true);
    expect([enabled, settings.get().behavior.launchAtLogin]).toEqual([true, true]);
    err.mockRestore();
    warn.mockRestore();
  });
});

describe("exit", () => {
  test.each([
    ["an install that starts ends there", async () => true, []],
    [
      "nothing waiting: mascot closed, then the quit",
      async () => false,
      ["pet", "quit_for_update"],
    ],
    [
      "a failed install: its record dropped, the exit goes on",
      async () => {
        throw "bad package";
      },
      ["drop", "pet", "quit_for_update"],
    ],
  ])("%s", async (_, schedule, steps) => {
    const done: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await exitApplication({
      seams: {
        schedulePendingUpdateInstall: schedule as () => Promise<boolean>,
        closeDesktopPetForShutdown: async () => {
          done.push("pet");
          throw "no pet";
        },
      },
      invoke: async (command) => void done.push(command),
      destroyMain: async () => void done.push("destroy"),
      storage: { removeItem: (key) => void (key === PENDING_UPDATE_KEY && done.push("drop")) },
    });
    expect(done).toEqual(steps);
    warn.mockRestore();
  });
});

describe("tray refreshes", () => {
  let host: ShellHost;
  beforeAll(async () => {
    host = await startShellHost();
  });
  afterAll(() => host?.stop());

  test("four tasks reporting progress at 20 Hz rebuild no tray; their starts and ends do", async () => {
    const { queue } = await probedQueue(host);
    const held = heldRunner();
    queue.registerRunner("image.compress", held.runner);
    queue.setConcurrency(4);
    await queue.init();
    const updates: TrayOptions[] = [];
    const quiet = { subscribe: () => () => {} };
    const tray = createTray({
      tray: {
        ensure: async () => {},
        update: async (o) => void updates.push(o),
        onChosen: async () => () => {},
      },
      queue,
      settings: { get: defaultSettings, ...quiet },
      routes: { getSnapshot: () => [], ...quiet },
      folderWatch: { get: () => ({ watching: false, lastEvent: null }), ...quiet },
      act: async () => {},
    });
    await tray.ensureSystemTray();
    const stop = tray.bindTrayTaskLines();
    const { ids } = await queue.enqueueMany(
      [0, 1, 2, 3].map((i) => ({
        kind: "image.compress",
        title: `压缩 ${i}`,
        inputs: [`/in/${i}`],
      })),
    );
    await waitFor(() => held.started.length === 4, "four starts");
    await settle();
    const before = updates.length;
    expect(updates.at(-1)?.title).toBe("4");
    for (let tick = 1; tick <= 20; tick++) {
      for (const id of ids) held.runs.get(id)!.context.onProgress(tick * 4, `第 ${tick} 张`);
      await new Promise((r) => setTimeout(r, 50));
    }
    expect(updates.length).toBe(before);
    for (const id of ids) held.runs.get(id)!.finish({});
    await waitFor(() => updates.at(-1)?.title === "", "the tray emptied");
    stop();
  });
});
