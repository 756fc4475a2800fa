// One window's database: the facility's connection plus the page's own bookkeeping for it, the
// table set-ups that run once and the gate that keeps a transaction's statements together.
import type { ExecuteResult, Row, SqlDb } from "./sql";

export class Database {
  // Statements issued while a transaction runs wait behind it, so another store's write can
  // neither land inside it nor be rolled back with it.
  private gate: Promise<void> = Promise.resolve();
  private readonly setups = new Map<string, Promise<void>>();

  constructor(readonly sql: SqlDb) {}

  async execute(query: string, values?: unknown[]): Promise<ExecuteResult> {
    await this.gate;
    return this.sql.execute(query, values);
  }

  async select<T = Row>(query: string, values?: unknown[]): Promise<T[]> {
    await this.gate;
    return this.sql.select<T>(query, values);
  }

  /** Runs `body` inside BEGIN IMMEDIATE … COMMIT; a failure rolls back and rejects. Not nestable. */
  transaction<T>(body: (sql: SqlDb) => Promise<T>): Promise<T> {
    const run = this.gate.then(async () => {
      await this.sql.execute("BEGIN IMMEDIATE");
      try {
        const result = await body(this.sql);
        await this.sql.execute("COMMIT");
        return result;
      } catch (e) {
        await this.sql.execute("ROLLBACK").catch(() => {});
        throw e;
      }
    });
    this.gate = run.then(
      () => {},
      () => {},
    );
    return run;
  }

  /** Runs a set-up once for this connection; concurrent callers share it, a failure is retried. */
  once(key: string, setup: (db: Database) => Promise<void>): Promise<void> {
    let p = this.setups.get(key);
    if (!p) {
      p = setup(this);
      this.setups.set(key, p);
      p.catch(() => this.setups.delete(key));
    }
    return p;
  }

  close(): Promise<void> {
    return this.sql.close();
  }
}
