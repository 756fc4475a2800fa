// Statements on `app_settings`: one row per dotted settings path, the value as JSON text.
import type { Database } from "./database";
import { ensureSettingsTable } from "./schema";

/** Every stored path with its parsed value; rows whose value does not parse are skipped. */
export async function readAllSettings(db: Database): Promise<Map<string, unknown>> {
  await ensureSettingsTable(db);
  const rows = await db.select<{ key: string; value: string }>(
    "SELECT key, value FROM app_settings",
  );
  const out = new Map<string, unknown>();
  for (const row of rows) {
    try {
      out.set(String(row.key), JSON.parse(row.value));
    } catch {
      // A damaged row must not keep the other settings from loading.
    }
  }
  return out;
}

export async function upsertSetting(db: Database, path: string, value: unknown): Promise<void> {
  await ensureSettingsTable(db);
  await db.execute(
    "INSERT INTO app_settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [path, JSON.stringify(value) ?? "null"],
  );
}

export async function deleteAllSettings(db: Database): Promise<void> {
  await ensureSettingsTable(db);
  await db.execute("DELETE FROM app_settings");
}
