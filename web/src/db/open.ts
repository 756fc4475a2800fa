// Opening a window's connection: pragmas, the tasks table and its migrations, and, in the main
// window only, the recovery of tasks a crash left running.
import { Database } from "./database";
import { migrateTasks, PRAGMAS } from "./schema";
import type { SqlDb } from "./sql";
import { cancelInterruptedTasks } from "./tasks";

export interface OpenOptions {
  // Only the main window runs tasks, and only its boot may declare running rows dead: the
  // mascot and update windows open the same file while the main window's tasks are live.
  recoverInterrupted: boolean;
  now?: () => number;
}

export async function openDatabase(sql: SqlDb, options: OpenOptions): Promise<Database> {
  const db = new Database(sql);
  try {
    // The connection belongs to the window and outlives a reloaded page: a transaction that
    // page left open would hold the write lock against every window.
    await db.execute("ROLLBACK").catch(() => {});
    for (const pragma of PRAGMAS) await db.execute(pragma);
    await migrateTasks(db);
    if (options.recoverInterrupted) await cancelInterruptedTasks(db, (options.now ?? Date.now)());
  } catch (e) {
    await sql.close().catch(() => {});
    throw e;
  }
  return db;
}
