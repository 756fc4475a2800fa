// The shell's SQL facility: SQLite databases in the application folder, one connection per
// window and database, statements run in the order they are sent.
import { shellCall } from "./transport";

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

/**
 * Values bind by number: `$1` is `values[0]` wherever it stands and however often it appears;
 * a plain `?` takes its position. Booleans are stored as 1/0, a Uint8Array as a BLOB (read back
 * as a list of numbers), other objects and lists as their JSON text. A count that does not match
 * the statement rejects. Every failure rejects with a plain text (SQLite's own message for
 * statement errors).
 */
export class Database {
  private constructor(readonly path: string) {}

  /** "sqlite:NAME" (a file NAME in the application folder) or "sqlite::memory:". */
  static async load(path: string): Promise<Database> {
    return new Database(await shellCall<string>("sql", "load", { db: path }));
  }

  execute(query: string, values: unknown[] = []): Promise<QueryResult> {
    return shellCall<QueryResult>("sql", "execute", { db: this.path, query, values });
  }

  /** The rows of the query, each an object keyed by column name in column order. */
  select<T = Record<string, unknown>[]>(query: string, values: unknown[] = []): Promise<T> {
    return shellCall<T>("sql", "select", { db: this.path, query, values });
  }

  /** Closes this window's connection; a later `load` opens it again. */
  close(): Promise<boolean> {
    return shellCall<boolean>("sql", "close", { db: this.path });
  }
}
