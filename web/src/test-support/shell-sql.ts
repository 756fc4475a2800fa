// The SqlDb of one connection of the shell's SQL facility, over any transport (the tests call
// quillbox-web from Node).
import type { ExecuteResult, SqlDb } from "../db/sql";

export type SqlCall = (op: string, args: Record<string, unknown>) => Promise<unknown>;

export async function loadShellDb(call: SqlCall, connection: string): Promise<SqlDb> {
  const db = (await call("load", { db: connection })) as string;
  return {
    execute: (query, values = []) =>
      call("execute", { db, query, values }) as Promise<ExecuteResult>,
    select: <T>(query: string, values: unknown[] = []) =>
      call("select", { db, query, values }) as Promise<T[]>,
    close: async () => {
      await call("close", { db });
    },
  };
}
