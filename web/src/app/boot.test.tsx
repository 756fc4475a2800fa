// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";

import type { Database } from "../db/database";
import { openDatabase } from "../db/open";
import type { TaskRecord } from "../db/tasks";
import { createRecentsStore } from "../recents/store";
import { createSettingsStore } from "../settings/store";
import { TaskQueue } from "../tasks/queue";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { requestCheckForUpdates } from "../workspace/navigation";
import { AppBootstrap } from "./AppBootstrap";
import type { AppDeps } from "./boot-deps";
import { type BootDeps, type BootStage, bootFailureText, runBootSteps } from "./boot-steps";
import { type BootSeams, defaultSeams, FESTIVE_PREVIEW_KEY } from "./seams";

let host: ShellHost;
let n = 0;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** The seams, each call written down by name with its arguments. */
function recordedSeams(calls: string[], overrides: Partial<BootSeams> = {}): BootSeams {
  const seams = { ...defaultSeams, ...overrides } as Record<string, (...a: unknown[]) => unknown>;
  return Object.fromEntries(
    Object.entries(seams).map(([name, fn]) => [
      name,
      (...args: unknown[]) => {
        calls.push([name, ...args.filter((a) => typeof a !== "function")].join(":"));
        return fn(...args);
      },
    ]),
  ) as unknown as BootSeams;
}

/** A connection cached like the window's own: forgotten by 重试, opened again on next use. */
function windowDatabase(connection: string) {
  let shared: Promise<Database> | null = null;
  return {
    database: () => {
      if (!shared) {
        const opening = host
          .sql(connection)
          .then((sql) => openDatabase(sql, { recoverInterrupted: true }));
        shared = opening;
        opening.catch(() => {
          if (shared === opening) shared = null;
        });
      }
      return shared;
    },
    forget: async () => {
      const previous = shared;
      shared = null;
      const db = await previous?.catch(() => null);
      await db?.close().catch(() => {});
    },
  };
}

/** The real stores over a fresh database of the real shell, every boot call written down. */
function realDeps(calls: string[], report: unknown = null, seams: Partial<BootSeams> = {}) {
  const connection = `sqlite:boot-${process.pid}-${++n}.db`;
  const win = windowDatabase(connection);
  const settings = createSettingsStore({
    database: win.database,
    runningVersion: async () => "1.19.0",
  });
  const queue = new TaskQueue({ database: win.database });
  const recents = createRecentsStore({
    database: win.database,
    onTaskDone: (l) => queue.onTaskDone(l),
    fileSize: async () => 0,
  });
  const record =
    <A extends unknown[], R>(name: string, fn: (...a: A) => R) =>
    (...a: A): R => {
      calls.push([name, ...a].join(":"));
      return fn(...a);
    };
  const deps: AppDeps = {
    settings: {
      init: record("settings.init", () => settings.init()),
      get: () => settings.get(),
      subscribe: (l) => settings.subscribe(l),
    },
    queue: {
      init: record("queue.init", () => queue.init()),
      setConcurrency: record("setConcurrency", (c: number) => queue.setConcurrency(c)),
      purgeStaleCompleted: record("purgeStaleCompleted", (d: number) =>
        queue.purgeStaleCompleted(d),
      ),
      onTaskDone: (l) => queue.onTaskDone(l),
      onTaskFailed: (l) => queue.onTaskFailed(l),
    },
    recents: { init: record("recents.init", () => recents.init()) },
    invoke: record("invoke", async (command: string) => {
      if (command !== "run_runtime_maintenance_cmd") return null;
      if (report instanceof Error) throw report.message;
      return report;
    }),
    // A fresh database would show the welcome guide; these cases look at the workspace.
    seams: recordedSeams(calls, { renderOnboarding: () => null, ...seams }),
    registerTaskRunners: record("registerTaskRunners", () => {}),
    appVersion: record("appVersion", async () => "1.19.0"),
    forgetDatabase: record("forgetDatabase", () => win.forget()),
    showMainWindow: record("showMainWindow", async () => {}),
    message: async () => {},
    sessionStorage: window.sessionStorage,
    localStorage: window.localStorage,
    startOutsideFileDelivery: record("startOutsideFileDelivery", () => () => {
      calls.push("stopOutsideFileDelivery");
    }),
    Workspace: () => <main className="qb-workspace">工作台</main>,
  };
  return { deps, connection, settings, queue };
}

async function bootSteps(deps: BootDeps, calls: string[]) {
  const outcome = await runBootSteps(deps, {
    isDisposed: () => false,
    setStage: (s: BootStage) => calls.push(`stage:${s}`),
  });
  // The detached starts run on their own; give them a turn.
  await new Promise((r) => setTimeout(r, 0));
  return outcome;
}

describe("boot steps", () => {
  test("run in their order over the real stores, then start the background work", async () => {
    const calls: string[] = [];
    const report = {
      modelsSynced: true,
      versionUpgraded: true,
      previousAppVersion: "1.18.0",
      promptOfficeExtension: true,
    };
    const { deps } = realDeps(calls, report);
    const outcome = await bootSteps(deps, calls);
    expect(outcome).toEqual({ kind: "ready", onboarding: true });
    expect(calls).toEqual([
      "stage:starting",
      "settings.init",
      "checkUpdateInstallLock",
      "checkPendingUpdatePackage",
      "registerWindowLifecycle",
      "setupApplicationMenu",
      "stage:environment",
      "invoke:run_runtime_maintenance_cmd",
      "stage:models",
      "isBackgroundUpdateActive",
      "openReleaseNotes:1.18.0",
      "stage:loading",
      "queue.init",
      "setConcurrency:2",
      "purgeStaleCompleted:0",
      "recents.init",
      "ensureSystemTray",
      "syncLaunchAtLoginFromOs",
      "syncGlobalSearchShortcut",
      "startUpdateReminder:stable",
      "checkForUpdates:stable:true",
    ]);
  });

  test.each([
    ["a missing command", new Error("Command run_runtime_maintenance_cmd not found"), false],
    ["a failed run", new Error("运行时修复任务异常结束: disk full"), false],
    ["no report", null, false],
    ["shipped models", { bundledModelsAvailable: true, versionUpgraded: true }, true],
  ])("maintenance with %s still boots", async (_, report, models) => {
    const calls: string[] = [];
    const { deps } = realDeps(calls, report);
    expect((await bootSteps(deps, calls)).kind).toBe("ready");
    expect(calls.includes("stage:models")).toBe(models);
    // No previous version: nothing to tell about.
    expect(calls.some((c) => c.startsWith("openReleaseNotes"))).toBe(false);
    expect(calls).toContain("recents.init");
  });

  test("release notes wait while an update runs in the background; a quitting lock stops", async () => {
    const calls: string[] = [];
    const report = { versionUpgraded: true, previousAppVersion: "1.18.0" };
    const busy = realDeps(calls, report, { isBackgroundUpdateActive: () => true });
    await bootSteps(busy.deps, calls);
    expect(calls.some((c) => c.startsWith("openReleaseNotes"))).toBe(false);

    const quit: string[] = [];
    const locked = realDeps(quit, null, { checkUpdateInstallLock: async () => "quit" });
    expect(await bootSteps(locked.deps, quit)).toEqual({ kind: "stopped" });
    expect(quit).toEqual(["stage:starting", "settings.init", "checkUpdateInstallLock"]);
  });

  test("background starts that fail or throw never fail the boot; no automatic check when off", async () => {
    const calls: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { deps, settings } = realDeps(calls, null, {
      ensureSystemTray: async () => {
        throw new Error("no tray");
      },
      syncGlobalSearchShortcut: () => {
        throw new Error("no shortcut");
      },
    });
    await settings.init();
    await settings.setPath("update.autoCheck", false);
    await settings.setPath("onboarding.completed", true);
    expect(await bootSteps(deps, calls)).toEqual({ kind: "ready", onboarding: false });
    expect(calls).toContain("startUpdateReminder:stable");
    expect(calls.some((c) => c.startsWith("checkForUpdates"))).toBe(false);
    // The desktop seams warn on their own about the shell this test has not.
    const bootWarnings = warn.mock.calls.filter(([tag]) =>
      String(tag).startsWith("[AppBootstrap]"),
    );
    expect(bootWarnings).toHaveLength(2);
  });
});

describe("failure text", () => {
  test.each([
    [new Error("数据库打不开"), "数据库打不开"],
    [new Error(""), "初始化应用时出错，请重试。若持续失败，可尝试重启砚帆。"],
    ["file is not a database", "file is not a database"],
    [42, "42"],
    ["", "初始化应用时出错，请重试。若持续失败，可尝试重启砚帆。"],
    [undefined, "未知错误"],
    [null, "未知错误"],
  ])("%j shows %s", (error, text) => {
    expect(bootFailureText(error)).toBe(text);
  });
});

describe("AppBootstrap", () => {
  test("shows its stage and the hint, then the workspace; mount-time work runs once per attempt", async () => {
    const calls: string[] = [];
    const { deps } = realDeps(calls);
    window.sessionStorage.setItem(FESTIVE_PREVIEW_KEY, "spring");
    render(<AppBootstrap deps={deps} />);
    expect(screen.getByText("正在启动砚帆…")).toBeTruthy();
    expect(screen.getByText("首次启动可能需要几秒钟")).toBeTruthy();
    await screen.findByText("工作台");
    expect(window.sessionStorage.getItem(FESTIVE_PREVIEW_KEY)).toBeNull();
    expect(calls.filter((c) => c === "registerTaskRunners" || c === "appVersion")).toEqual([
      "appVersion",
      "registerTaskRunners",
    ]);
    // The ready-time starts run in an effect after the workspace first paints.
    await vi.waitFor(() => expect(calls).toContain("startOutsideFileDelivery"));
    expect(calls.indexOf("startAutomaticFolders")).toBeGreaterThanOrEqual(0);
    expect(calls.indexOf("startAutomaticFolders")).toBeLessThan(
      calls.indexOf("startOutsideFileDelivery"),
    );

    // The update request shows the window first, then checks out loud.
    requestCheckForUpdates();
    await vi.waitFor(() => expect(calls).toContain("checkForUpdates:stable:false"));
    expect(calls.lastIndexOf("showMainWindow")).toBeLessThan(
      calls.lastIndexOf("checkForUpdates:stable:false"),
    );
  });

  test("a corrupt database shows 启动失败; 重试 reopens it and runs every step again", async () => {
    const calls: string[] = [];
    const { deps, connection } = realDeps(calls);
    const file = join(host.dataDir, connection.slice("sqlite:".length));
    writeFileSync(file, "this is not a database, only some text that is long enough ".repeat(30));
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});

    render(<AppBootstrap deps={deps} />);
    await screen.findByText("启动失败");
    expect(logged.mock.calls.some((c) => c[0] === "[AppBootstrap] 启动失败")).toBe(true);
    expect(screen.getByRole("alert").textContent).toMatch(/not a database/);
    expect(calls).not.toContain("recents.init");

    unlinkSync(file);
    calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await screen.findByText("工作台");
    expect(calls.slice(0, 3)).toEqual(["forgetDatabase", "appVersion", "registerTaskRunners"]);
    for (const step of ["settings.init", "checkUpdateInstallLock", "queue.init", "recents.init"])
      expect(calls).toContain(step);
  });

  test("a step that throws nothing useful shows the fixed texts", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls: string[] = [];
    const { deps } = realDeps(calls);
    const failing = { ...deps, recents: { init: () => Promise.reject(undefined) } };
    render(<AppBootstrap deps={failing} />);
    await screen.findByText("未知错误");
    expect(screen.getByText("启动失败")).toBeTruthy();
  });

  test("unmounting mid-boot stops the later steps and removes every listener", async () => {
    const calls: string[] = [];
    const { deps, queue } = realDeps(calls);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const listeners = { done: 0, failed: 0 };
    const counted =
      (kind: "done" | "failed", bind: (l: (t: TaskRecord) => void) => () => void) =>
      (l: (t: TaskRecord) => void) => {
        listeners[kind]++;
        const unbind = bind(l);
        return () => {
          listeners[kind]--;
          unbind();
        };
      };
    const slow: AppDeps = {
      ...deps,
      queue: {
        ...deps.queue,
        init: async () => {
          calls.push("queue.init");
          await held;
          await queue.init();
        },
        onTaskDone: counted("done", (l) => queue.onTaskDone(l)),
        onTaskFailed: counted("failed", (l) => queue.onTaskFailed(l)),
      },
    };
    const view = render(<AppBootstrap deps={slow} />);
    await screen.findByText("加载任务记录…");
    expect(listeners).toEqual({ done: 1, failed: 1 });
    view.unmount();
    expect(listeners).toEqual({ done: 0, failed: 0 });
    await act(async () => {
      release();
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(calls).toContain("queue.init");
    for (const later of ["purgeStaleCompleted:0", "recents.init", "ensureSystemTray"])
      expect(calls).not.toContain(later);

    // The key filter went with it.
    const f12 = new KeyboardEvent("keydown", { key: "F12", cancelable: true });
    window.dispatchEvent(f12);
    expect(f12.defaultPrevented).toBe(false);
  });

  test("finished tasks of the real queue reach the listeners: reveal on done, notice on failure", async () => {
    const calls: string[] = [];
    const { deps, queue, settings } = realDeps(calls);
    render(<AppBootstrap deps={deps} />);
    await screen.findByText("工作台");
    await settings.setPath("behavior.autoReveal", true);
    queue.registerRunner("pdf.compress", async ({ task }) => {
      if (task.title === "坏.pdf") throw "PDF 已加密，无法处理";
      return { output: "/out/好-压缩.pdf" };
    });
    await queue.enqueue({ kind: "pdf.compress", title: "好.pdf", inputs: ["/in/好.pdf"] });
    await vi.waitFor(() =>
      expect(calls.some((c) => c.startsWith("invoke:reveal_path"))).toBe(true),
    );
    await queue.enqueue({ kind: "pdf.compress", title: "坏.pdf", inputs: ["/in/坏.pdf"] });
    await screen.findByText("文件有密码保护");
    expect(screen.getByText("PDF 压缩 · 坏.pdf")).toBeTruthy();
  });

  test("the onboarding shows while not completed, and the workspace once it finishes", async () => {
    const calls: string[] = [];
    let finish!: () => void;
    const { deps } = realDeps(calls, null, {
      renderOnboarding: ({ onFinish }) => {
        finish = onFinish;
        return <div>欢迎</div>;
      },
    });
    render(<AppBootstrap deps={deps} />);
    await screen.findByText("欢迎");
    act(() => finish());
    await screen.findByText("工作台");
  });
});
