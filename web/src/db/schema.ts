// Tables of quillbox.db. The page owns the schema: the shell opens the file and nothing more.
import type { Database } from "./database";
import type { SqlDb } from "./sql";

export const CONNECTION = "sqlite:quillbox.db";

// The busy timeout goes first: switching a file to WAL needs an exclusive lock, and a second
// window opening the file at that moment must wait for it rather than fail at once.
export const PRAGMAS = ["PRAGMA busy_timeout=8000", "PRAGMA journal_mode=WAL"];

export const CREATE_TASKS = `CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  inputs TEXT NOT NULL,
  output TEXT,
  params TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  current TEXT,
  error TEXT,
  batch_id TEXT,
  priority INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  started_at INTEGER,
  finished_at INTEGER
)`;

// Columns that older files lack, in the order they were introduced.
const TASK_MIGRATIONS: [column: string, ddl: string][] = [
  ["batch_id", "ALTER TABLE tasks ADD COLUMN batch_id TEXT"],
  ["priority", "ALTER TABLE tasks ADD COLUMN priority INTEGER NOT NULL DEFAULT 0"],
];

export const TASK_INDEXES = [
  "CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks (status)",
  "CREATE INDEX IF NOT EXISTS idx_tasks_created ON tasks (created_at DESC)",
  "CREATE INDEX IF NOT EXISTS idx_tasks_batch ON tasks (batch_id)",
];

export const SETTINGS_SCHEMA = [
  "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
];

export const RECENTS_SCHEMA = [
  `CREATE TABLE IF NOT EXISTS tool_usage (
  tool_id TEXT PRIMARY KEY,
  usage_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0,
  pinned_at INTEGER
)`,
  "CREATE INDEX IF NOT EXISTS idx_tool_pinned ON tool_usage (pinned DESC, pinned_at DESC)",
  "CREATE INDEX IF NOT EXISTS idx_tool_used ON tool_usage (last_used_at DESC)",
  `CREATE TABLE IF NOT EXISTS recent_files (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  size INTEGER,
  role TEXT NOT NULL,
  tool_id TEXT NOT NULL,
  task_id TEXT,
  last_at INTEGER NOT NULL,
  UNIQUE (path, role)
)`,
  "CREATE INDEX IF NOT EXISTS idx_files_at ON recent_files (last_at DESC)",
];

function isDuplicateColumn(e: unknown): boolean {
  return /duplicate column name/i.test(e instanceof Error ? e.message : String(e));
}

async function missingTaskColumns(sql: Pick<SqlDb, "select">): Promise<[string, string][]> {
  const columns = await sql.select<{ name: string }>("PRAGMA table_info(tasks)");
  const have = new Set(columns.map((c) => c.name));
  return TASK_MIGRATIONS.filter(([column]) => !have.has(column));
}

/**
 * Creates `tasks`, adds the columns an older file lacks and creates its indexes. The migration
 * runs in one write transaction and looks again inside it, so that two windows opening an old
 * file at once both succeed: the second waits for the first and then finds the columns in place.
 */
export async function migrateTasks(db: Database): Promise<void> {
  await db.execute(CREATE_TASKS);
  if ((await missingTaskColumns(db)).length > 0) {
    await db.transaction(async (sql) => {
      for (const [, ddl] of await missingTaskColumns(sql)) {
        // A connection outside this page's transactions may still have added it meanwhile.
        await sql.execute(ddl).catch((e: unknown) => {
          if (!isDuplicateColumn(e)) throw e;
        });
      }
    });
  }
  for (const ddl of TASK_INDEXES) await db.execute(ddl);
}

async function runAll(db: Database, statements: string[]): Promise<void> {
  for (const s of statements) await db.execute(s);
}

/** `app_settings`, created the first time this window reads or writes a setting. */
export function ensureSettingsTable(db: Database): Promise<void> {
  return db.once("app_settings", (d) => runAll(d, SETTINGS_SCHEMA));
}

/** `tool_usage` and `recent_files` with their indexes, the first time the recents are touched. */
export function ensureRecentsTables(db: Database): Promise<void> {
  return db.once("recents", (d) => runAll(d, RECENTS_SCHEMA));
}
