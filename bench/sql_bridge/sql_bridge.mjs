// Prints the time per statement through the bridge and in the sqlite3 tool, and their ratio.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { startShell, tempDir } from "../../e2e/support/shell.mjs";

const INSERTS = 1000;
const SELECTED = 500;
const setup = [
  "PRAGMA journal_mode=WAL",
  "PRAGMA busy_timeout=8000",
  "CREATE TABLE tasks (id TEXT PRIMARY KEY, kind TEXT NOT NULL, title TEXT NOT NULL, " +
    "progress INTEGER, created_at INTEGER)",
];
const insert =
  "INSERT INTO tasks (id, kind, title, progress, created_at) VALUES ($1, $2, $3, $4, $5)";
const select = `SELECT * FROM tasks ORDER BY created_at DESC LIMIT ${SELECTED}`;
const row = (i) => [`task-${i}`, "pdf.merge", `合并 ${i} 份文件`, i % 101, 1734400000000 + i];

const seconds = (t) => Number(process.hrtime.bigint() - t) / 1e9;

async function throughBridge() {
  const shell = await startShell([], { hooks: false });
  try {
    const signIn = await fetch(shell.url, { redirect: "manual" });
    const cookie = (signIn.headers.get("set-cookie") ?? "").split(";")[0];
    const call = async (op, args) => {
      const res = await fetch(`${shell.origin}/__qb/shell/sql/${op}`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          Cookie: cookie,
          Origin: shell.origin,
          "X-QB-Window": "main",
        },
        body: JSON.stringify(args),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(text);
      return JSON.parse(text);
    };
    const db = await call("load", { db: "sqlite:bench.db" });
    for (const q of setup) await call("execute", { db, query: q, values: [] });
    let t = process.hrtime.bigint();
    // One statement at a time, each awaited, as the page's stores send them.
    for (let i = 0; i < INSERTS; i++) {
      await call("execute", { db, query: insert, values: row(i) });
    }
    const inserts = seconds(t);
    t = process.hrtime.bigint();
    const rows = await call("select", { db, query: select, values: [] });
    const selected = seconds(t);
    if (rows.length !== SELECTED) throw new Error(`selected ${rows.length} rows`);
    return { inserts, selected };
  } finally {
    await shell.stop();
  }
}

function inSqliteTool() {
  const dir = tempDir("qbbench-");
  const file = join(dir, "bench.db");
  const quote = (v) => (typeof v === "string" ? `'${v.replaceAll("'", "''")}'` : String(v));
  execFileSync("sqlite3", [file], { input: setup.map((q) => `${q};`).join("\n") });
  const script = [];
  for (let i = 0; i < INSERTS; i++) {
    const values = row(i);
    script.push(`${insert.replace(/\$(\d)/g, (_, n) => quote(values[n - 1]))};`);
  }
  let t = process.hrtime.bigint();
  execFileSync("sqlite3", ["-cmd", "PRAGMA busy_timeout=8000", file], {
    input: script.join("\n"),
  });
  const inserts = seconds(t);
  t = process.hrtime.bigint();
  const out = execFileSync("sqlite3", ["-json", file, `${select};`], { maxBuffer: 1 << 26 });
  const selected = seconds(t);
  if (JSON.parse(out).length !== SELECTED) throw new Error("sqlite3 selected the wrong rows");
  execFileSync("rm", ["-rf", dir]);
  return { inserts, selected };
}

const bridge = await throughBridge();
const tool = inSqliteTool();
const ms = (s) => (s * 1000).toFixed(3);
const line = (what, b, p, n) =>
  console.log(
    `${what}: bridge ${ms(b / n)} ms, sqlite3 ${ms(p / n)} ms per statement; ` +
      `ratio ${(b / p).toFixed(2)}x (target <= 5x)`,
  );
line(`${INSERTS} single-row inserts`, bridge.inserts, tool.inserts, INSERTS);
line(`${SELECTED}-row select`, bridge.selected, tool.selected, 1);
