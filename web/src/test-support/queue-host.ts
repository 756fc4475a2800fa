// A task queue over a fresh database of the real shell, with a view of every statement sent and
// a switch that makes chosen statements fail.
import type { Database } from "../db/database";
import { openDatabase } from "../db/open";
import type { SqlDb } from "../db/sql";
import type { ShellHost } from "./shell-host";
import {
  type RunnerContext,
  type RunnerResult,
  TaskQueue,
  type TaskQueueDeps,
} from "../tasks/queue";

export interface Probe {
  statements: { query: string; values: unknown[] }[];
  /** Statements for which this answers true reject like a failing disk. */
  fail: ((query: string, values: unknown[]) => boolean) | null;
  count(pattern: RegExp): number;
}

let n = 0;

export async function probedDatabase(host: ShellHost, connection?: string) {
  const conn = connection ?? `sqlite:queue-${process.pid}-${++n}.db`;
  const sql = await host.sql(conn);
  const probe: Probe = {
    statements: [],
    fail: null,
    count: (pattern) => probe.statements.filter((s) => pattern.test(s.query)).length,
  };
  const wrapped: SqlDb = {
    execute: (query, values = []) => {
      probe.statements.push({ query, values });
      if (probe.fail?.(query, values)) return Promise.reject("disk I/O error");
      return sql.execute(query, values);
    },
    select: (query, values = []) => {
      probe.statements.push({ query, values });
      return sql.select(query, values);
    },
    close: () => sql.close(),
  };
  const db = await openDatabase(wrapped, { recoverInterrupted: true });
  return { db, probe, connection: conn };
}

export async function probedQueue(
  host: ShellHost,
  deps: Partial<TaskQueueDeps> = {},
  connection?: string,
): Promise<{ queue: TaskQueue; db: Database; probe: Probe; connection: string }> {
  const { db, probe, connection: conn } = await probedDatabase(host, connection);
  const queue = new TaskQueue({ database: async () => db, ...deps });
  return { queue, db, probe, connection: conn };
}

export interface Run {
  context: RunnerContext;
  finish(result?: RunnerResult): void;
  fail(error: unknown): void;
}

/** A runner whose runs wait until the test ends them, each recorded by task id. */
export function heldRunner() {
  const runs = new Map<string, Run>();
  const started: string[] = [];
  const runner = (context: RunnerContext) =>
    new Promise<RunnerResult>((resolve, reject) => {
      const id = context.task.id;
      started.push(id);
      runs.set(id, { context, finish: (r = {}) => resolve(r), fail: reject });
    });
  return { runner, runs, started };
}

// The limit only turns a hang into a named failure; a loaded machine may take long.
export async function waitFor(
  check: () => boolean,
  what = "condition",
  ms = 30_000,
): Promise<void> {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

export const settle = (ms = 150) => new Promise((r) => setTimeout(r, ms));
