import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";

import type { Database } from "../db/database";
import { openDatabase } from "../db/open";
import { readAllSettings } from "../db/settings-table";
import type { SqlDb } from "../db/sql";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { defaultSettings } from "./defaults";
import { createSettingsStore } from "./store";

let host: ShellHost;
let conn: string;
let n = 0;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());
beforeEach(() => {
  conn = `sqlite:settings-${++n}.db`;
});

const openAs = async (window: string, wrap: (s: SqlDb) => SqlDb = (s) => s) =>
  openDatabase(wrap(await host.sql(conn, window)), { recoverInterrupted: false });

const storeOn = (db: Database, version = "1.19.0") =>
  createSettingsStore({ database: async () => db, runningVersion: async () => version });

async function seed(rows: Record<string, string>) {
  const db = await openAs("fixture");
  await readAllSettings(db);
  for (const [key, value] of Object.entries(rows)) {
    await db.execute("INSERT INTO app_settings (key, value) VALUES ($1, $2)", [key, value]);
  }
}

const table = async (db: Database) => Object.fromEntries(await readAllSettings(db));

describe("settings store", () => {
  test("load repairs in memory and writes back only the rewritten names", async () => {
    await seed({
      "output.compressSuffix": '".COMPRESSED"',
      "update.channel": '"beta"',
      "behavior.closeAction": '"quit"',
      "appearance.density": '"huge"',
      "behavior.taskConcurrency": "7",
      "update.skippedVersion": '"1.19.0"',
    });
    const db = await openAs("main");
    const store = storeOn(db);
    await store.init();
    const s = store.get();
    expect([s.output.compressSuffix, s.update.channel, s.behavior.closeAction]).toEqual([
      "-压缩",
      "stable",
      "minimize",
    ]);
    expect([s.appearance.density, s.behavior.taskConcurrency, s.update.skippedVersion]).toEqual([
      "comfortable",
      2,
      "",
    ]);
    expect(s.onboarding.completed).toBe(true);
    expect(await table(db)).toEqual({
      "output.compressSuffix": "-压缩",
      "update.channel": "stable",
      "behavior.closeAction": "minimize",
      "appearance.density": "huge",
      "behavior.taskConcurrency": 7,
      "update.skippedVersion": "1.19.0",
    });
  });

  test("a row that does not parse falls back to its default and the others still load", async () => {
    await seed({ "appearance.theme": "{not json", "behavior.autoOpen": "true" });
    const db = await openAs("main");
    const store = storeOn(db);
    await store.init();
    expect(store.get().appearance.theme).toBe("dark");
    expect(store.get().behavior.autoOpen).toBe(true);
    const [{ c }] = await db.select<{ c: number }>("SELECT count(*) AS c FROM app_settings");
    expect(c).toBe(2);
  });

  test("an empty table gives the defaults and the first change is stored", async () => {
    const db = await openAs("main");
    const store = storeOn(db);
    const seen: unknown[] = [];
    store.subscribe(() => seen.push(store.get().appearance.theme));
    expect(store.isReady()).toBe(false);
    await store.init();
    await store.init();
    expect(store.isReady()).toBe(true);
    expect(store.get()).toEqual(defaultSettings());
    const before = store.get();
    await store.setPath("appearance.theme", "light");
    await store.setPath("update.channel", "beta");
    await store.setPath("watermark.userPresets", [{ id: "w1", text: "机密" }]);
    expect(before.appearance.theme).toBe("dark");
    expect(seen).toEqual(["dark", "light", "light", "light"]);
    expect(await table(db)).toEqual({
      "appearance.theme": "light",
      "update.channel": "stable",
      "watermark.userPresets": [{ id: "w1", text: "机密" }],
    });
  });

  test("a failed write rejects after the change was made and announced", async () => {
    const db = await openAs("main", (s) => ({
      ...s,
      execute: (q, v) =>
        q.startsWith("INSERT INTO app_settings")
          ? Promise.reject("disk I/O error")
          : s.execute(q, v),
    }));
    const store = storeOn(db);
    await store.init();
    const listener = vi.fn();
    store.subscribe(listener);
    await expect(store.setPath("behavior.autoReveal", true)).rejects.toBe("disk I/O error");
    expect(store.get().behavior.autoReveal).toBe(true);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  test("reset keeps a completed onboarding, also in the table", async () => {
    await seed({
      "onboarding.completed": "true",
      "appearance.theme": '"light"',
      "output.defaultDir": '"/out"',
    });
    const db = await openAs("main");
    const store = storeOn(db);
    await store.init();
    await store.reset();
    expect(store.get()).toEqual({ ...defaultSettings(), onboarding: { completed: true } });
    expect(await table(db)).toEqual({ "onboarding.completed": true });
  });

  test("reset before the onboarding leaves an empty table", async () => {
    await seed({ "onboarding.completed": "false", "appearance.theme": '"light"' });
    const db = await openAs("main");
    const store = storeOn(db);
    await store.init();
    await store.reset();
    expect(store.get()).toEqual(defaultSettings());
    expect(await table(db)).toEqual({});
  });

  test("another window sees a change through revalidate; a failed read keeps its state", async () => {
    const main = storeOn(await openAs("main"));
    let failReads = false;
    const petDb = await openAs("pet", (s) => ({
      ...s,
      select: (q, v) => (failReads ? Promise.reject("database is locked") : s.select(q, v)),
    }));
    const pet = storeOn(petDb);
    await main.init();
    await pet.init();
    await main.setPath("behavior.mascotStyle", "bean");
    expect(pet.get().behavior.mascotStyle).toBe("sphere");
    await pet.revalidate();
    expect(pet.get().behavior.mascotStyle).toBe("bean");
    await main.setPath("behavior.mascotStyle", "cube");
    failReads = true;
    const before = pet.get();
    await pet.revalidate();
    expect(pet.get()).toBe(before);
    failReads = false;
    await pet.revalidate();
    expect(pet.get().behavior.mascotStyle).toBe("sphere");
  });

  test("a failed first read starts from the defaults; the next init reads again", async () => {
    await seed({ "appearance.theme": '"light"' });
    let fail = true;
    const db = await openAs("main");
    const store = createSettingsStore({
      database: async () => {
        if (fail) throw "unable to open database file";
        return db;
      },
      runningVersion: async () => "1.19.0",
    });
    await store.init();
    expect(store.isReady()).toBe(true);
    expect(store.get()).toEqual(defaultSettings());
    fail = false;
    await store.init();
    expect(store.get().appearance.theme).toBe("light");
  });

  test("scale steps clamp at the ends", async () => {
    const store = storeOn(await openAs("main"));
    await store.init();
    await store.setPath("appearance.uiScale", 100);
    for (let i = 0; i < 3; i++) await store.bumpUiScale(1);
    expect(store.get().appearance.uiScale).toBe(150);
    await store.bumpUiScale(-5);
    expect(store.get().appearance.uiScale).toBe(100);
    await store.resetUiScale();
    expect(store.get().appearance.uiScale).toBe("auto");
  });
});
