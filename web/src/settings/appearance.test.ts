// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";

import { openDatabase } from "../db/open";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { type AppearanceHost, computeAutoScale, createDocumentAppearance } from "./appearance";
import { createSettingsStore } from "./store";

let host: ShellHost;
let n = 0;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());
let disposeLast = () => {};
afterEach(() => {
  vi.useRealTimers();
  disposeLast();
});

function setWidth(innerWidth: number, screenWidth = 1920) {
  Object.defineProperty(window, "innerWidth", { value: innerWidth, configurable: true });
  Object.defineProperty(window.screen, "width", { value: screenWidth, configurable: true });
}

async function setup(over: Partial<AppearanceHost> = {}) {
  const calls = {
    theme: [] as (string | null)[],
    zoom: [] as number[],
    warnings: [] as [message: string, title: string][],
  };
  const appearance = createDocumentAppearance({
    win: window,
    syncWindowTheme: async (t) => void calls.theme.push(t),
    setZoom: async (f) => void calls.zoom.push(f),
    warn: async (m, t) => void calls.warnings.push([m, t]),
    ...over,
  });
  disposeLast = () => appearance.dispose();
  const db = await openDatabase(await host.sql(`sqlite:appearance-${++n}.db`), {
    recoverInterrupted: false,
  });
  const store = createSettingsStore({
    database: async () => db,
    runningVersion: async () => "1.19.0",
    appearance,
  });
  await store.init();
  return { store, calls, root: document.documentElement };
}

const press = (
  key: string,
  init: KeyboardEventInit = { ctrlKey: true },
  target: EventTarget = document.body,
) =>
  target.dispatchEvent(
    new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
  );

describe("automatic scale", () => {
  test.each([
    [{ dpr: 2, screenWidth: 3840, windowWidth: 3000 }, 100],
    [{ dpr: 1.5, screenWidth: 2000, windowWidth: 1900 }, 100],
    [{ dpr: 1.5, screenWidth: 2560, windowWidth: 1200 }, 125],
    [{ dpr: 1, screenWidth: 3000, windowWidth: 800 }, 150],
    [{ dpr: 1, screenWidth: 1920, windowWidth: 2800 }, 150],
    [{ dpr: 1, screenWidth: 2200, windowWidth: 800 }, 125],
    [{ dpr: 1, screenWidth: 1920, windowWidth: 1680 }, 125],
    [{ dpr: 1, screenWidth: 1600, windowWidth: 1472 }, 125],
    [{ dpr: 1, screenWidth: 1600, windowWidth: 1471 }, 100],
    [{ dpr: 1, screenWidth: 1599, windowWidth: 1599 }, 100],
    [{ dpr: 1, screenWidth: 1920, windowWidth: 1100 }, 100],
  ])("%j gives %i", (m, want) => {
    expect(computeAutoScale(m)).toBe(want);
  });
});

describe("appearance", () => {
  test("init applies theme, density and scale to the document and the window", async () => {
    setWidth(1100);
    const { calls, root } = await setup();
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.dataset.density).toBe("comfortable");
    expect([root.dataset.uiScale, root.dataset.uiScaleMode]).toEqual(["100", "auto"]);
    expect(root.style.getPropertyValue("--qb-ui-scale")).toBe("1");
    expect(calls.theme).toEqual(["dark"]);
  });

  test("the system theme is handed to the window as null; a refusal warns once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { store, calls, root } = await setup({
      syncWindowTheme: () => Promise.reject("Command sync_window_theme not found"),
    });
    await store.setPath("appearance.theme", "light");
    expect(root.classList.contains("dark")).toBe(false);
    expect(root.style.colorScheme).toBe("light");
    await store.setPath("appearance.theme", "system");
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(3));
    expect(warn).toHaveBeenCalledWith(
      "[syncWindowTheme] 同步窗口主题失败",
      "Command sync_window_theme not found",
    );
    expect(calls.warnings).toEqual([["主题同步失败，部分界面可能显示异常。", "砚帆"]]);
    warn.mockRestore();
  });

  test("system theme is null to the window", async () => {
    const { store, calls } = await setup();
    await store.setPath("appearance.theme", "system");
    expect(calls.theme).toEqual(["dark", null]);
  });

  test("a theme change goes through a view transition unless motion is reduced", async () => {
    let reduced = false;
    Object.defineProperty(window, "matchMedia", {
      configurable: true,
      value: (q: string) => ({ matches: q.includes("reduced-motion") && reduced }),
    });
    const transition = vi.fn((paint: () => void) => paint());
    Object.defineProperty(document, "startViewTransition", {
      configurable: true,
      value: transition,
    });
    try {
      const { store, root } = await setup();
      // The first paint at start is immediate.
      expect(transition).not.toHaveBeenCalled();
      await store.setPath("appearance.theme", "light");
      expect(transition).toHaveBeenCalledTimes(1);
      expect(root.classList.contains("dark")).toBe(false);
      reduced = true;
      await store.setPath("appearance.theme", "dark");
      expect(transition).toHaveBeenCalledTimes(1);
      expect(root.classList.contains("dark")).toBe(true);
    } finally {
      delete (window as { matchMedia?: unknown }).matchMedia;
      delete (document as { startViewTransition?: unknown }).startViewTransition;
    }
  });

  test("the system theme follows the system's colour scheme while chosen", async () => {
    const scheme = Object.assign(new EventTarget(), { matches: true });
    Object.defineProperty(window, "matchMedia", {
      configurable: true,
      value: (q: string) => (q.includes("color-scheme") ? scheme : { matches: false }),
    });
    try {
      const { store, root } = await setup();
      await store.setPath("appearance.theme", "system");
      expect(root.classList.contains("dark")).toBe(true);
      scheme.matches = false;
      scheme.dispatchEvent(new Event("change"));
      expect(root.classList.contains("dark")).toBe(false);
      await store.setPath("appearance.theme", "dark");
      scheme.dispatchEvent(new Event("change"));
      expect(root.classList.contains("dark")).toBe(true);
    } finally {
      delete (window as { matchMedia?: unknown }).matchMedia;
    }
  });

  test("Ctrl+= three times from 100 ends at 150, Ctrl+0 returns to automatic", async () => {
    setWidth(1100);
    const { store, calls, root } = await setup();
    await store.setPath("appearance.uiScale", 100);
    for (let i = 0; i < 3; i++) {
      press("=");
      await vi.waitFor(() => expect(calls.zoom.length).toBe(3 + i));
    }
    await vi.waitFor(() => expect(store.get().appearance.uiScale).toBe(150));
    expect([root.dataset.uiScale, root.dataset.uiScaleMode]).toEqual(["150", "manual"]);
    expect(calls.zoom.at(-1)).toBe(1.5);
    press("-", { metaKey: true });
    await vi.waitFor(() => expect(store.get().appearance.uiScale).toBe(125));
    press("0");
    await vi.waitFor(() => expect(store.get().appearance.uiScale).toBe("auto"));
  });

  test("scale keys are ignored with Alt, without a modifier and while typing", async () => {
    const { store } = await setup();
    await store.setPath("appearance.uiScale", 100);
    const input = document.createElement("input");
    document.body.append(input);
    const checkbox = document.createElement("input");
    checkbox.type = "checkbox";
    document.body.append(checkbox);
    press("=", { ctrlKey: true, altKey: true });
    press("=", {});
    press("=", { ctrlKey: true }, input);
    await new Promise((r) => setTimeout(r, 50));
    expect(store.get().appearance.uiScale).toBe(100);
    press("=", { ctrlKey: true }, checkbox);
    await vi.waitFor(() => expect(store.get().appearance.uiScale).toBe(125));
    input.remove();
    checkbox.remove();
  });

  test("a refused web-view zoom falls back to a zoom style", async () => {
    setWidth(1100);
    const { store, root } = await setup({ setZoom: () => Promise.reject("no zoom") });
    // jsdom's style object drops `zoom`, which real web views know: watch the call instead.
    const setProperty = vi.spyOn(root.style, "setProperty");
    await store.setPath("appearance.uiScale", 125);
    await vi.waitFor(() => expect(setProperty).toHaveBeenCalledWith("zoom", "1.25"));
    setProperty.mockRestore();
  });

  test("while automatic, the scale follows the window 180 ms after the last resize", async () => {
    setWidth(1700);
    const { store, root } = await setup();
    expect(root.dataset.uiScale).toBe("125");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    setWidth(1000);
    window.dispatchEvent(new Event("resize"));
    vi.advanceTimersByTime(100);
    window.dispatchEvent(new Event("resize"));
    vi.advanceTimersByTime(179);
    expect(root.dataset.uiScale).toBe("125");
    vi.advanceTimersByTime(1);
    expect(root.dataset.uiScale).toBe("100");
    vi.useRealTimers();
    await store.setPath("appearance.uiScale", 150);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    setWidth(1700);
    window.dispatchEvent(new Event("resize"));
    vi.advanceTimersByTime(500);
    expect(root.dataset.uiScale).toBe("150");
  });
});
