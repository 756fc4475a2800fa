import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { PetSpeakPayload } from "./pet-protocol";
import { createMascotToastStore } from "./toast-store";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(desktop = false) {
  const spoken: PetSpeakPayload[] = [];
  const state = { desktop };
  const store = createMascotToastStore({
    desktopActive: () => state.desktop,
    speak: (p) => spoken.push(p),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (t) => clearTimeout(t),
  });
  return { store, spoken, state };
}

describe("in the window", () => {
  test.each([
    ["plain", undefined, 4200],
    ["with an action", () => {}, 7000],
  ])("a %s message stays for its display time", (_, onAction, ms) => {
    const { store } = setup();
    store.push({ mood: "happy", message: "好了", actionLabel: "看看", onAction });
    vi.advanceTimersByTime(ms - 1);
    expect(store.getItems()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getItems()).toHaveLength(0);
  });

  test("a bare text is a greeting with its own id; the same id replaces and restarts", () => {
    const { store } = setup();
    const a = store.push("你好");
    const b = store.push("你好");
    expect(a).not.toBe(b);
    expect(store.getItems().map((i) => i.mood)).toEqual(["greet", "greet"]);
    store.push({ id: "x", mood: "sad", message: "一" });
    vi.advanceTimersByTime(4000);
    store.push({ id: "x", mood: "sad", message: "二" });
    vi.advanceTimersByTime(4000);
    expect(store.getItems().map((i) => i.message)).toEqual(["二"]);
  });

  test("subscribers hear pushes and dismissals", () => {
    const { store } = setup();
    const heard = vi.fn();
    const off = store.subscribe(heard);
    const id = store.push("嗨");
    store.dismiss(id);
    off();
    store.push("再来");
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe("on the desktop", () => {
  test.each([
    ["greet", false],
    ["happy", true],
    ["star", true],
    ["excited", true],
    ["sad", false],
  ] as const)("mood %s bounces: %s", (mood, bounce) => {
    const { store, spoken } = setup(true);
    store.push({ mood, message: "m" });
    expect(spoken).toEqual([{ message: "m", mood, ttlMs: 4200, bounce }]);
    expect(store.getItems()).toEqual([]);
  });

  test("the action runs once through the pet until its display time plus 500 ms", () => {
    const { store, spoken } = setup(true);
    const run = vi.fn();
    const id = store.push({
      id: "t",
      mood: "happy",
      message: "好了",
      actionLabel: "看看",
      onAction: run,
    });
    expect(spoken[0]).toMatchObject({ ttlMs: 7000, actionLabel: "看看", actionId: id });
    vi.advanceTimersByTime(7499);
    expect(store.consumePetToastAction(id)).toBe(true);
    expect(store.consumePetToastAction(id)).toBe(false);
    expect(run).toHaveBeenCalledTimes(1);

    store.push({ id: "late", mood: "happy", message: "好了", actionLabel: "看看", onAction: run });
    vi.advanceTimersByTime(7500);
    expect(store.consumePetToastAction("late")).toBe(false);
    expect(run).toHaveBeenCalledTimes(1);
  });

  test("while the desktop mascot is not ready the message stays in the window", () => {
    const { store, spoken, state } = setup(false);
    store.push("在窗口里");
    state.desktop = true;
    store.push("在桌面上");
    expect(store.getItems().map((i) => i.message)).toEqual(["在窗口里"]);
    expect(spoken.map((s) => s.message)).toEqual(["在桌面上"]);
  });
});
