// The database as the page sees it: one connection of the shell's SQL facility. Statements take
// positional parameters `$1…$n`; a failing statement rejects with the facility's error.
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export type Row = Record<string, unknown>;

export interface SqlDb {
  execute(query: string, values?: unknown[]): Promise<ExecuteResult>;
  select<T = Row>(query: string, values?: unknown[]): Promise<T[]>;
  close(): Promise<void>;
}
