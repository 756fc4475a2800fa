// Statements on `tool_usage` and `recent_files`.
import type { Database } from "./database";
import { randomId } from "./ids";
import { ensureRecentsTables } from "./schema";
import type { Row } from "./sql";

export interface ToolUsageRecord {
  toolId: string;
  usageCount: number;
  lastUsedAt: number;
  pinned: boolean;
  pinnedAt?: number;
}

export type FileRole = "input" | "output";

export interface RecentFileRecord {
  id: string;
  path: string;
  name: string;
  ext: string;
  size?: number;
  role: FileRole;
  toolId: string;
  taskId?: string;
  lastAt: number;
}

export const RECENT_FILES_LIMIT = 500;

function rowToTool(row: Row): ToolUsageRecord {
  const t: ToolUsageRecord = {
    toolId: String(row.tool_id),
    usageCount: Number(row.usage_count ?? 0),
    lastUsedAt: Number(row.last_used_at),
    pinned: Number(row.pinned) === 1,
  };
  if (row.pinned_at != null) t.pinnedAt = Number(row.pinned_at);
  return t;
}

function rowToFile(row: Row): RecentFileRecord {
  const f: RecentFileRecord = {
    id: String(row.id),
    path: String(row.path),
    name: String(row.name),
    ext: String(row.ext),
    role: row.role as FileRole,
    toolId: String(row.tool_id),
    lastAt: Number(row.last_at),
  };
  if (row.size != null) f.size = Number(row.size);
  if (row.task_id != null) f.taskId = String(row.task_id);
  return f;
}

export async function listToolUsage(db: Database): Promise<ToolUsageRecord[]> {
  await ensureRecentsTables(db);
  const rows = await db.select(
    "SELECT tool_id, usage_count, last_used_at, pinned, pinned_at FROM tool_usage ORDER BY pinned DESC, pinned_at DESC, last_used_at DESC",
  );
  return rows.map(rowToTool);
}

export async function recordToolUse(db: Database, toolId: string, now: number): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute(
    `INSERT INTO tool_usage (tool_id, usage_count, last_used_at) VALUES ($1, 1, $2)
     ON CONFLICT(tool_id) DO UPDATE SET usage_count = usage_count + 1, last_used_at = excluded.last_used_at`,
    [toolId, now],
  );
}

export async function setToolPinned(
  db: Database,
  toolId: string,
  pinned: boolean,
  now: number,
): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute(
    `INSERT INTO tool_usage (tool_id, usage_count, last_used_at, pinned, pinned_at) VALUES ($1, 0, $2, $3, $4)
     ON CONFLICT(tool_id) DO UPDATE SET pinned = excluded.pinned, pinned_at = excluded.pinned_at`,
    [toolId, now, pinned ? 1 : 0, pinned ? now : null],
  );
}

export async function deleteToolUsage(db: Database, toolId: string): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute("DELETE FROM tool_usage WHERE tool_id = $1", [toolId]);
}

export async function listRecentFiles(db: Database): Promise<RecentFileRecord[]> {
  await ensureRecentsTables(db);
  const rows = await db.select(
    "SELECT id, path, name, ext, size, role, tool_id, task_id, last_at FROM recent_files ORDER BY last_at DESC LIMIT $1",
    [RECENT_FILES_LIMIT],
  );
  return rows.map(rowToFile);
}

export type RecentFileInput = Omit<RecentFileRecord, "id">;

/** One row per (path, role): a later record moves it up and keeps a known size it lacks. */
export async function recordRecentFile(db: Database, file: RecentFileInput): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute(
    `INSERT INTO recent_files (id, path, name, ext, size, role, tool_id, task_id, last_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)
     ON CONFLICT(path, role) DO UPDATE SET name = excluded.name, ext = excluded.ext,
       tool_id = excluded.tool_id, task_id = excluded.task_id, last_at = excluded.last_at,
       size = COALESCE(excluded.size, size)`,
    [
      randomId(),
      file.path,
      file.name,
      file.ext,
      file.size ?? null,
      file.role,
      file.toolId,
      file.taskId ?? null,
      file.lastAt,
    ],
  );
}

export async function deleteRecentFile(db: Database, id: string): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute("DELETE FROM recent_files WHERE id = $1", [id]);
}

export async function deleteAllRecentFiles(db: Database): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute("DELETE FROM recent_files");
}

/** Forgets everything but the pinned tools. */
export async function clearRecents(db: Database): Promise<void> {
  await ensureRecentsTables(db);
  await db.execute("DELETE FROM tool_usage WHERE pinned = 0");
  await db.execute("DELETE FROM recent_files");
}
