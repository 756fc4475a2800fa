// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { LATEST_JSON_URL } from "./addresses";

type Mods = {
  run: typeof import("./run-check");
  env: typeof import("./env");
  store: typeof import("./store");
};

const DAY = 86_400_000;
let latest = "1.20.0";
let online = true;
const settings = {
  autoCheck: true,
  autoInstall: false,
  channel: "stable" as const,
  skippedVersion: "",
  remindAfterAt: "",
  remindVersion: "",
  lastCheckedAt: "",
};

// Fresh modules per test: the start-up check runs once per page.
async function load(): Promise<Mods> {
  vi.resetModules();
  const env = await import("./env");
  Object.assign(env.updateEnv, {
    settings: () => settings,
    setSetting: async (path: string, value: unknown) => {
      (settings as Record<string, unknown>)[path.replace("update.", "")] = value;
    },
    runningVersion: async () => "1.19.0",
    fetch: (async (url: string) => {
      if (!online || url !== LATEST_JSON_URL) throw new TypeError("Failed to fetch");
      return new Response(JSON.stringify({ version: latest }));
    }) as unknown as typeof fetch,
    log: () => {},
  });
  return { run: await import("./run-check"), env, store: await import("./store") };
}

beforeEach(() => {
  vi.useFakeTimers({
    now: new Date("2026-12-17T10:00:00Z"),
    toFake: ["setTimeout", "clearTimeout", "Date"],
  });
  Object.assign(settings, {
    skippedVersion: "",
    remindAfterAt: "",
    remindVersion: "",
    lastCheckedAt: "",
    autoCheck: true,
  });
  latest = "1.20.0";
  online = true;
});
afterEach(() => vi.useRealTimers());

const available = (m: Mods) => m.store.updateUi.get().available;

describe("skipped versions", () => {
  test("a skipped version is shown as the latest on a manual check and ignored at start-up", async () => {
    settings.skippedVersion = "1.20.0";
    const m = await load();
    await m.run.runUpdateCheck({ channel: "stable", silent: false });
    expect(m.store.updateUi.get().dialog).toMatchObject({ open: true, phase: "latest" });
    await m.run.runStartupUpdateCheck("stable");
    expect(available(m).active).toBe(false);
  });

  test("a version newer than the skipped one is offered", async () => {
    settings.skippedVersion = "1.20.0";
    latest = "1.20.1";
    const m = await load();
    await m.run.runStartupUpdateCheck("stable");
    expect(available(m)).toMatchObject({ active: true, toastVisible: true });
  });
});

describe("checks", () => {
  test("a failed manual check shows the error and still records the time", async () => {
    online = false;
    const m = await load();
    await m.run.runUpdateCheck({ channel: "stable", silent: false });
    const d = m.store.updateUi.get().dialog;
    expect(d).toMatchObject({ open: true, phase: "error" });
    expect(d.open && d.result?.error).toBe("暂时无法获取远程版本信息，请检查网络后重试");
    expect(settings.lastCheckedAt).toBe("2026-12-17T10:00:00.000Z");
  });

  test("the start-up check runs once per page and not at all when switched off", async () => {
    settings.autoCheck = false;
    let m = await load();
    await m.run.runStartupUpdateCheck("stable");
    expect(settings.lastCheckedAt).toBe("");
    settings.autoCheck = true;
    m = await load();
    await m.run.runStartupUpdateCheck("stable");
    m.store.updateUi.clearAvailableUpdate();
    await m.run.runStartupUpdateCheck("stable");
    expect(available(m).active).toBe(false);
  });
});

describe("reminders", () => {
  const remindTomorrow = () => {
    settings.remindVersion = "1.20.0";
    settings.remindAfterAt = new Date(Date.now() + DAY).toISOString();
  };

  test("a reminder due tomorrow holds back the start-up offer and shows the toast tomorrow", async () => {
    remindTomorrow();
    const m = await load();
    await m.run.runStartupUpdateCheck("stable");
    expect(available(m).active).toBe(false);
    await vi.advanceTimersByTimeAsync(DAY - 1000);
    expect(available(m).active).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(available(m)).toMatchObject({ active: true, toastVisible: true });
    expect([settings.remindAfterAt, settings.remindVersion]).toEqual(["", ""]);
  });

  test("when another version is the latest by then, the reminder is dropped silently", async () => {
    remindTomorrow();
    const m = await load();
    m.run.armUpdateReminder("stable");
    latest = "1.20.1";
    await vi.advanceTimersByTimeAsync(DAY);
    expect(available(m).active).toBe(false);
    expect([settings.remindAfterAt, settings.remindVersion]).toEqual(["", ""]);
  });

  test("a due time past the timer limit is waited for in steps, not fired at once", async () => {
    settings.remindVersion = "1.20.0";
    settings.remindAfterAt = new Date(Date.now() + 40 * DAY).toISOString();
    const m = await load();
    m.run.armUpdateReminder("stable");
    await vi.advanceTimersByTimeAsync(39 * DAY);
    expect(available(m).active).toBe(false);
    await vi.advanceTimersByTimeAsync(DAY);
    expect(available(m).active).toBe(true);
  });

  test("a reminder already due checks at once; an unreadable one does nothing", async () => {
    settings.remindVersion = "1.20.0";
    settings.remindAfterAt = "not a date";
    let m = await load();
    m.run.armUpdateReminder("stable");
    await vi.advanceTimersByTimeAsync(DAY);
    expect(available(m).active).toBe(false);
    settings.remindAfterAt = new Date(Date.now() - 1000).toISOString();
    m = await load();
    m.run.armUpdateReminder("stable");
    await vi.advanceTimersByTimeAsync(0);
    expect(available(m).active).toBe(true);
  });
});
