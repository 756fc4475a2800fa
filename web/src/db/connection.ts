// The window's shared connection to quillbox.db: opened on first use, reused after, forgotten by
// the boot's retry so that the next use opens it again.
import { windowRole } from "../app/window-role";
import { currentWindowLabel, Database as ShellDatabase } from "../shell-api";
import type { Database } from "./database";
import { openDatabase } from "./open";
import { CONNECTION } from "./schema";
import type { SqlDb } from "./sql";

async function loadConnection(): Promise<SqlDb> {
  const db = await ShellDatabase.load(CONNECTION);
  return {
    execute: (query, values) => db.execute(query, values),
    select: <T>(query: string, values?: unknown[]) => db.select<T[]>(query, values),
    close: async () => {
      await db.close();
    },
  };
}

let shared: Promise<Database> | null = null;

export function getDatabase(): Promise<Database> {
  if (!shared) {
    const role = windowRole(globalThis.location?.search ?? "", currentWindowLabel);
    const opening = loadConnection().then((sql) =>
      openDatabase(sql, { recoverInterrupted: role === "main" }),
    );
    shared = opening;
    // A failed open is not kept: the next use (or the boot's retry) tries again.
    opening.catch(() => {
      if (shared === opening) shared = null;
    });
  }
  return shared;
}

export async function forgetDatabase(): Promise<void> {
  const previous = shared;
  shared = null;
  const db = await previous?.catch(() => null);
  await db?.close().catch(() => {});
}
