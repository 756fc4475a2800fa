// Statements on `tasks` and the mapping between its rows and the task records of the queue.
import type { Database } from "./database";
import { parseList, parseObject } from "./json";
import type { Row } from "./sql";

export type TaskStatus = "queued" | "running" | "done" | "failed" | "canceled";

export interface TaskRecord {
  id: string;
  kind: string;
  title: string;
  inputs: string[];
  output?: string;
  params: Record<string, unknown>;
  status: TaskStatus;
  progress: number;
  current?: string;
  error?: string;
  batchId?: string;
  priority: number;
  createdAt: number;
  startedAt?: number;
  finishedAt?: number;
}

export const FINISHED_STATUSES: readonly TaskStatus[] = ["done", "failed", "canceled"];

const COLUMNS = [
  "id",
  "kind",
  "title",
  "inputs",
  "output",
  "params",
  "status",
  "progress",
  "current",
  "error",
  "batch_id",
  "priority",
  "created_at",
  "started_at",
  "finished_at",
] as const;

const COLUMN_LIST = COLUMNS.join(", ");

// SQLite's default limit of bound parameters is 999; 900 keeps a margin.
export const INSERT_CHUNK_ROWS = Math.floor(900 / COLUMNS.length);

const optional = <T>(v: T | null | undefined): T | null => (v === undefined ? null : v);

export function taskToRow(t: TaskRecord): unknown[] {
  return [
    t.id,
    t.kind,
    t.title,
    JSON.stringify(t.inputs ?? []),
    optional(t.output),
    JSON.stringify(t.params ?? {}),
    t.status,
    t.progress ?? 0,
    optional(t.current),
    optional(t.error),
    optional(t.batchId),
    t.priority ?? 0,
    t.createdAt,
    optional(t.startedAt),
    optional(t.finishedAt),
  ];
}

export function rowToTask(row: Row): TaskRecord {
  const task: TaskRecord = {
    id: String(row.id),
    kind: String(row.kind),
    title: String(row.title),
    inputs: parseList(row.inputs).map(String),
    params: parseObject(row.params),
    status: row.status as TaskStatus,
    progress: Number(row.progress ?? 0),
    priority: row.priority == null ? 0 : Number(row.priority),
    createdAt: Number(row.created_at),
  };
  if (row.output != null) task.output = String(row.output);
  if (row.current != null) task.current = String(row.current);
  if (row.error != null) task.error = String(row.error);
  if (row.batch_id != null) task.batchId = String(row.batch_id);
  if (row.started_at != null) task.startedAt = Number(row.started_at);
  if (row.finished_at != null) task.finishedAt = Number(row.finished_at);
  return task;
}

function placeholders(first: number, count: number): string {
  return `(${Array.from({ length: count }, (_, i) => `$${first + i}`).join(", ")})`;
}

export interface Statement {
  query: string;
  values: unknown[];
}

/** The insert statements for `tasks`: one per chunk of 60 rows, parameters numbered from 1. */
export function insertStatements(tasks: TaskRecord[]): Statement[] {
  const out: Statement[] = [];
  for (let start = 0; start < tasks.length; start += INSERT_CHUNK_ROWS) {
    const chunk = tasks.slice(start, start + INSERT_CHUNK_ROWS);
    const groups = chunk.map((_, i) => placeholders(1 + i * COLUMNS.length, COLUMNS.length));
    out.push({
      query: `INSERT INTO tasks (${COLUMN_LIST}) VALUES ${groups.join(", ")}`,
      values: chunk.flatMap(taskToRow),
    });
  }
  return out;
}

export async function insertTask(db: Database, task: TaskRecord): Promise<void> {
  const [s] = insertStatements([task]);
  await db.execute(s.query, s.values);
}

/** Inserts all or nothing: a batch that fails half-way must not come back from the file later. */
export async function insertTasks(db: Database, tasks: TaskRecord[]): Promise<void> {
  const statements = insertStatements(tasks);
  if (statements.length === 0) return;
  if (statements.length === 1) {
    await db.execute(statements[0].query, statements[0].values);
    return;
  }
  await db.transaction(async (sql) => {
    for (const s of statements) await sql.execute(s.query, s.values);
  });
}

export interface ProgressEntry {
  id: string;
  progress: number;
  current?: string | null;
}

/** One update per entry, in the order given. */
export async function writeProgress(db: Database, entries: ProgressEntry[]): Promise<void> {
  for (const e of entries) {
    await db.execute("UPDATE tasks SET progress = $1, current = $2 WHERE id = $3", [
      e.progress,
      optional(e.current),
      e.id,
    ]);
  }
}

export type TaskPatch = Partial<
  Pick<
    TaskRecord,
    | "status"
    | "progress"
    | "current"
    | "error"
    | "output"
    | "priority"
    | "params"
    | "startedAt"
    | "finishedAt"
  >
>;

const PATCH_FIELDS: [keyof TaskPatch, string][] = [
  ["status", "status"],
  ["progress", "progress"],
  ["current", "current"],
  ["error", "error"],
  ["output", "output"],
  ["priority", "priority"],
  ["params", "params"],
  ["startedAt", "started_at"],
  ["finishedAt", "finished_at"],
];

/** The update for the fields present in `patch` (present without a value: null); none: nothing. */
export function patchStatement(id: string, patch: TaskPatch): Statement | null {
  const sets: string[] = [];
  const values: unknown[] = [];
  for (const [field, column] of PATCH_FIELDS) {
    if (!Object.prototype.hasOwnProperty.call(patch, field)) continue;
    let v: unknown = patch[field] ?? null;
    if (field === "priority" && v === null) v = 0;
    if (field === "params" && v !== null) v = JSON.stringify(v);
    values.push(v);
    sets.push(`${column} = $${values.length}`);
  }
  if (sets.length === 0) return null;
  values.push(id);
  return { query: `UPDATE tasks SET ${sets.join(", ")} WHERE id = $${values.length}`, values };
}

export async function patchTask(db: Database, id: string, patch: TaskPatch): Promise<void> {
  const s = patchStatement(id, patch);
  if (s) await db.execute(s.query, s.values);
}

export interface ListOptions {
  statuses?: readonly TaskStatus[];
  limit?: number;
}

/** Newest first, optionally only some statuses and at most `limit` (at least 1) rows. */
export async function listTasks(db: Database, options: ListOptions = {}): Promise<TaskRecord[]> {
  const values: unknown[] = [];
  let query = `SELECT ${COLUMN_LIST} FROM tasks`;
  if (options.statuses) {
    if (options.statuses.length === 0) return [];
    const marks = options.statuses.map((s) => {
      values.push(s);
      return `$${values.length}`;
    });
    query += ` WHERE status IN (${marks.join(", ")})`;
  }
  query += " ORDER BY created_at DESC";
  if (options.limit !== undefined) {
    values.push(Math.max(1, Math.floor(options.limit) || 1));
    query += ` LIMIT $${values.length}`;
  }
  const rows = await db.select(query, values);
  return rows.map(rowToTask);
}

export async function deleteTask(db: Database, id: string): Promise<void> {
  await db.execute("DELETE FROM tasks WHERE id = $1", [id]);
}

const FINISHED_SQL = FINISHED_STATUSES.map((s) => `'${s}'`).join(", ");

export async function deleteFinishedTasks(db: Database): Promise<void> {
  await db.execute(`DELETE FROM tasks WHERE status IN (${FINISHED_SQL})`);
}

/** Deletes finished tasks that ended (or, without an end, were created) before `cutoff`. */
export async function purgeFinishedBefore(db: Database, cutoff: number): Promise<void> {
  await db.execute(
    `DELETE FROM tasks WHERE status IN (${FINISHED_SQL}) AND COALESCE(finished_at, created_at) < $1`,
    [cutoff],
  );
}

/** Tasks left running by a crash or a forced quit end as canceled now. */
export async function cancelInterruptedTasks(db: Database, now: number): Promise<void> {
  await db.execute(
    "UPDATE tasks SET status = 'canceled', finished_at = $1 WHERE status = 'running'",
    [now],
  );
}
