import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { openPage, sharedShellAndBrowser } from "../support/harness.mjs";

const ctx = sharedShellAndBrowser();
const appFolder = () => ctx.shell.dataDir;

// Runs `fn` inside the page; it reaches the shell API as the page's own code does.
const inPage = (page, fn) => page.evaluate(fn);

test("the page opens sqlite:quillbox.db in the application folder, values intact", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const got = await inPage(page, async () => {
    const { Database } = globalThis.__qb.api;
    const db = await Database.load("sqlite:quillbox.db");
    await db.execute("PRAGMA journal_mode=WAL");
    await db.execute("PRAGMA busy_timeout=8000");
    await db.execute(
      "CREATE TABLE IF NOT EXISTS t (id TEXT PRIMARY KEY, n INTEGER, s TEXT, flag INTEGER, b BLOB, r REAL)",
    );
    const inserted = await db.execute(
      "INSERT INTO t (s, id, n, flag, b, r) VALUES ($3, $1, $2, $4, $5, $6)",
      ["row-1", 1734400000123, "a\u0000b😀", true, new Uint8Array([0, 1, 254, 255]), 0.25],
    );
    const rows = await db.select(
      "SELECT id, n, s, flag, b, r FROM t WHERE id = $1 AND flag = $2",
      ["row-1", true],
    );
    return { inserted, rows, keys: Object.keys(rows[0]) };
  });
  assert.deepEqual(got.inserted, { rowsAffected: 1, lastInsertId: 1 });
  assert.deepEqual(got.rows, [
    { id: "row-1", n: 1734400000123, s: "a\u0000b😀", flag: 1, b: [0, 1, 254, 255], r: 0.25 },
  ]);
  assert.deepEqual(got.keys, ["id", "n", "s", "flag", "b", "r"]);

  // The real file, read by SQLite's own tool.
  const file = join(appFolder(), "quillbox.db");
  assert.ok(existsSync(file));
  const seen = execFileSync("sqlite3", [file, "SELECT id, n, hex(s), hex(b) FROM t"], {
    encoding: "utf8",
  });
  assert.equal(seen.trim(), "row-1|1734400000123|610062F09F9880|0001FEFF");
  await page.close();
});

test("errors reject with plain texts and outside files are refused", async () => {
  const page = await openPage(ctx.browser, ctx.shell);
  const got = await inPage(page, async () => {
    const { Database } = globalThis.__qb.api;
    const rejection = (p) => p.then(() => "(no rejection)", (e) => e);
    const db = await Database.load("sqlite::memory:");
    return {
      traversal: await rejection(Database.load("sqlite:../escape.db")),
      absolute: await rejection(Database.load("sqlite:/tmp/escape.db")),
      scheme: await rejection(Database.load("postgres://localhost/x")),
      missing: await rejection(db.select("SELECT * FROM nope")),
      count: await rejection(db.execute("SELECT $1, $2", [1])),
    };
  });
  for (const key of ["traversal", "absolute", "scheme"]) {
    assert.match(got[key], /^数据库连接串无效/);
  }
  assert.equal(got.missing, "no such table: nope");
  assert.equal(got.count, "SQL 参数个数不符：语句用到 2 个，收到 1 个");
  assert.equal(existsSync(join(ctx.shell.dir, "home/.local/share/escape.db")), false);
  await page.close();
});

test("two windows share one database file, each through its own connection", async () => {
  const main = await openPage(ctx.browser, ctx.shell);
  const pet = await openPage(ctx.browser, ctx.shell, "&qbwindow=pet");
  const setup = async () => {
    const { Database } = globalThis.__qb.api;
    const db = await Database.load("sqlite:shared.db");
    await db.execute("PRAGMA journal_mode=WAL");
    await db.execute("PRAGMA busy_timeout=8000");
    await db.execute("CREATE TABLE IF NOT EXISTS notes (who TEXT)");
  };
  await inPage(main, setup);
  await inPage(pet, setup);
  await inPage(pet, async () => {
    const { Database } = globalThis.__qb.api;
    const db = await Database.load("sqlite:shared.db");
    await db.execute("INSERT INTO notes VALUES ($1)", ["pet"]);
  });
  const rows = await inPage(main, async () => {
    const { Database } = globalThis.__qb.api;
    const db = await Database.load("sqlite:shared.db");
    await db.execute("INSERT INTO notes VALUES ($1)", ["main"]);
    return db.select("SELECT who FROM notes ORDER BY rowid");
  });
  assert.deepEqual(rows, [{ who: "pet" }, { who: "main" }]);
  // Closing one window's connection leaves the other's open.
  const closed = await inPage(main, async () => {
    const { Database } = globalThis.__qb.api;
    return (await Database.load("sqlite:shared.db")).close();
  });
  assert.equal(closed, true);
  const after = await inPage(pet, async () => {
    const { Database } = globalThis.__qb.api;
    const db = await Database.load("sqlite:shared.db");
    return db.select("SELECT count(*) AS n FROM notes");
  });
  assert.deepEqual(after, [{ n: 2 }]);
  await main.close();
  await pet.close();
});
