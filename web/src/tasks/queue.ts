// The main window's task queue: records in memory and in the database, the runners per kind,
// scheduling under a concurrency limit with one heavy task at a time, coalesced progress.
import type { Database } from "../db/database";
import { randomId } from "../db/ids";
import {
  deleteFinishedTasks,
  deleteTask,
  insertTask,
  insertTasks,
  listTasks,
  patchTask,
  purgeFinishedBefore,
  type TaskPatch,
  type TaskRecord,
  writeProgress,
} from "../db/tasks";
import { addSample, type ProgressSample, remainingSeconds } from "./estimate";
import { isActiveStatus, isHeavyKind } from "./kinds";

export interface RunnerContext {
  /** The live record, parameters included, as it is at the moment of reading. */
  readonly task: TaskRecord;
  /** True once the task's cancellation was asked for: stop at the next step and return {}. */
  isCanceled(): boolean;
  /** Progress 0..100 and the step text; cheap to call often. */
  onProgress(percent: number, text?: string): void;
}

export interface RunnerResult {
  output?: string;
  paramsPatch?: Record<string, unknown>;
}

export type TaskRunner = (context: RunnerContext) => Promise<RunnerResult | void | undefined>;

export interface EnqueueInput {
  kind: string;
  title: string;
  inputs: string[];
  params?: Record<string, unknown>;
  batchId?: string;
  priority?: number;
}

export interface TaskQueueDeps {
  database: () => Promise<Database>;
  now?: () => number;
  newId?: () => string;
  flushDelayMs?: number;
}

type Listener = () => void;
/** `cancelRequested` (failed listeners only): the user had asked the failed run to stop. */
type TaskListener = (task: TaskRecord, cancelRequested?: boolean) => void;

export const HISTORY_LIMIT = 500;
const DAY_MS = 86_400_000;

// Parameters that live only in memory: never written to the database, a log or the history.
const SECRET_PARAMS = ["userPassword"] as const;
// What the stored record keeps instead, so that a run without the secret is refused.
const SECRET_MARKER = "passwordProtected";
export const SECRET_MISSING_TEXT = "打开密码未保存，请重新设置后再试";

function hasSecret(params: Record<string, unknown>): boolean {
  return SECRET_PARAMS.some((k) => typeof params[k] === "string" && params[k] !== "");
}

function withoutSecrets(params: Record<string, unknown>): Record<string, unknown> {
  if (!SECRET_PARAMS.some((k) => k in params)) return params;
  const copy = { ...params };
  for (const k of SECRET_PARAMS) delete copy[k];
  return copy;
}

const storable = (t: TaskRecord): TaskRecord => ({ ...t, params: withoutSecrets(t.params) });

function storablePatch(patch: TaskPatch): TaskPatch {
  return patch.params ? { ...patch, params: withoutSecrets(patch.params) } : patch;
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === "object") {
    try {
      return JSON.stringify(e);
    } catch {
      return String(e);
    }
  }
  return String(e);
}

const isFinal = (patch: TaskPatch) =>
  patch.status === "done" || patch.status === "failed" || patch.status === "canceled";

function applyPatch(task: TaskRecord, patch: TaskPatch): TaskRecord {
  const next: TaskRecord = { ...task };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) delete (next as unknown as Record<string, unknown>)[key];
    else (next as unknown as Record<string, unknown>)[key] = value;
  }
  return next;
}

export class TaskQueue {
  private readonly runners = new Map<string, TaskRunner>();
  private tasks: TaskRecord[] = [];
  private readonly byId = new Map<string, TaskRecord>();
  // Enqueue order, the tie-break between tasks of equal priority and creation time.
  private readonly order = new Map<string, number>();
  private nextOrder = 0;
  private readonly running = new Set<string>();
  private readonly cancelRequested = new Set<string>();
  private concurrency = 1;
  private ready = false;
  private initializing: Promise<void> | null = null;

  private readonly pending = new Map<string, { progress: number; current?: string }>();
  private flushTimer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  // Every write of the queue goes through one chain, so a late progress update can never land
  // after the final status it preceded.
  private writes: Promise<unknown> = Promise.resolve();
  // Final statuses of finished runs whose write failed; written again with the next write.
  private readonly unsaved = new Map<string, TaskPatch>();
  private readonly samples = new Map<string, ProgressSample[]>();

  private readonly listeners = new Set<Listener>();
  private readonly structural = new Set<Listener>();
  private readonly taskListeners = new Map<string, Set<Listener>>();
  private readonly doneListeners = new Set<TaskListener>();
  private readonly failedListeners = new Set<TaskListener>();
  private active: TaskRecord[] | null = null;
  private byIdsCache = new Map<string, TaskRecord[]>();
  private scheduling = false;

  private readonly now: () => number;
  private readonly newId: () => string;
  private readonly flushDelay: number;

  constructor(private readonly deps: TaskQueueDeps) {
    this.now = deps.now ?? Date.now;
    this.newId = deps.newId ?? randomId;
    this.flushDelay = deps.flushDelayMs ?? 100;
  }

  // ---- configuration ----

  setConcurrency(n: number): void {
    const v = Math.floor(Number(n));
    this.concurrency = Number.isFinite(v) ? Math.min(4, Math.max(1, v)) : 1;
    this.schedule();
  }

  getConcurrency(): number {
    return this.concurrency;
  }

  registerRunner(kind: string, runner: TaskRunner): void {
    this.runners.set(kind, runner);
  }

  /** Loads the newest tasks once; a failed load is tried again by the next call. */
  init(): Promise<void> {
    if (!this.initializing) {
      const loading = (async () => {
        const db = await this.deps.database();
        const rows = await listTasks(db, { limit: HISTORY_LIMIT });
        this.replaceAll(rows);
        this.ready = true;
        this.notifyStructural();
        this.schedule();
      })();
      this.initializing = loading;
      loading.catch(() => {
        if (this.initializing === loading) this.initializing = null;
      });
    }
    return this.initializing;
  }

  isReady(): boolean {
    return this.ready;
  }

  // ---- reading ----

  getTasks(): TaskRecord[] {
    return this.tasks;
  }

  getTask(id: string): TaskRecord | undefined {
    return this.byId.get(id);
  }

  /** The same array object for as long as the tasks of those ids are unchanged. */
  getTasksByIds(ids: readonly string[]): TaskRecord[] {
    const key = ids.join("\0");
    const fresh = ids.map((id) => this.byId.get(id)).filter((t): t is TaskRecord => !!t);
    const cached = this.byIdsCache.get(key);
    if (cached && cached.length === fresh.length && cached.every((t, i) => t === fresh[i]))
      return cached;
    if (this.byIdsCache.size > 200) this.byIdsCache = new Map();
    this.byIdsCache.set(key, fresh);
    return fresh;
  }

  getActive(): TaskRecord[] {
    if (!this.active) this.active = this.tasks.filter((t) => isActiveStatus(t.status));
    return this.active;
  }

  getLastActive(): TaskRecord | undefined {
    const a = this.getActive();
    return a[a.length - 1];
  }

  /** Seconds left of a running task, when its progress so far allows a guess. */
  getRemainingSeconds(id: string): number | undefined {
    const t = this.byId.get(id);
    if (!t || t.status !== "running") return undefined;
    return remainingSeconds(this.samples.get(id) ?? [], t.progress, t.startedAt, this.now());
  }

  // ---- listening ----

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  subscribeStructural(listener: Listener): () => void {
    this.structural.add(listener);
    return () => this.structural.delete(listener);
  }

  subscribeTask(id: string, listener: Listener): () => void {
    return this.subscribeTasks([id], listener);
  }

  subscribeTasks(ids: readonly string[], listener: Listener): () => void {
    for (const id of ids) {
      let set = this.taskListeners.get(id);
      if (!set) this.taskListeners.set(id, (set = new Set()));
      set.add(listener);
    }
    return () => {
      for (const id of ids) {
        const set = this.taskListeners.get(id);
        set?.delete(listener);
        if (set?.size === 0) this.taskListeners.delete(id);
      }
    };
  }

  onTaskDone(listener: TaskListener): () => void {
    this.doneListeners.add(listener);
    return () => this.doneListeners.delete(listener);
  }

  onTaskFailed(listener: TaskListener): () => void {
    this.failedListeners.add(listener);
    return () => this.failedListeners.delete(listener);
  }

  // ---- queueing ----

  async enqueue(input: EnqueueInput): Promise<string> {
    const task = this.build(input, input.batchId);
    try {
      await this.write((db) => insertTask(db, storable(task)));
    } catch (e) {
      this.order.delete(task.id);
      throw e;
    }
    this.putFirst([task]);
    return task.id;
  }

  async enqueueMany(inputs: EnqueueInput[]): Promise<{ ids: string[]; batchId?: string }> {
    if (inputs.length === 0) return { ids: [] };
    const shared = inputs.length > 1 ? this.newId() : undefined;
    const tasks = inputs.map((input) => this.build(input, input.batchId ?? shared));
    try {
      await this.write((db) => insertTasks(db, tasks.map(storable)));
    } catch (e) {
      for (const t of tasks) this.order.delete(t.id);
      throw e;
    }
    this.putFirst(tasks);
    const batchId = inputs.length > 1 && inputs.some((i) => !i.batchId) ? shared : undefined;
    return { ids: tasks.map((t) => t.id), batchId };
  }

  private build(input: EnqueueInput, batchId: string | undefined): TaskRecord {
    const params = { ...(input.params ?? {}) };
    if (hasSecret(params)) params[SECRET_MARKER] = true;
    const task: TaskRecord = {
      id: this.newId(),
      kind: input.kind,
      title: input.title,
      inputs: [...input.inputs],
      params,
      status: "queued",
      progress: 0,
      priority: input.priority ?? 0,
      createdAt: this.now(),
    };
    if (batchId) task.batchId = batchId;
    this.order.set(task.id, this.nextOrder++);
    return task;
  }

  private putFirst(tasks: TaskRecord[]): void {
    for (const t of tasks) this.byId.set(t.id, t);
    let list = [...tasks, ...this.tasks];
    if (list.length > HISTORY_LIMIT && !list.slice(HISTORY_LIMIT).some((t) => this.isLive(t))) {
      for (const t of list.slice(HISTORY_LIMIT)) this.forget(t.id);
      list = list.slice(0, HISTORY_LIMIT);
    }
    this.tasks = list;
    this.invalidate();
    this.notifyStructural();
    this.schedule();
  }

  // ---- control ----

  /** Running: asks the runner to stop. Queued: canceled now. Finished: stays as it ended. */
  async cancel(id: string): Promise<void> {
    const task = this.byId.get(id);
    if (!task) return;
    if (this.running.has(id)) {
      this.cancelRequested.add(id);
      this.notifyTask(id);
      return;
    }
    if (task.status !== "queued") return;
    await this.patch(id, { status: "canceled", finishedAt: this.now(), current: undefined });
  }

  async cancelBatch(batchId: string): Promise<void> {
    for (const t of this.tasks.filter((t) => t.batchId === batchId && this.isLive(t)))
      await this.cancel(t.id);
  }

  async retry(id: string): Promise<void> {
    const task = this.byId.get(id);
    if (!task || this.running.has(id)) return;
    if (task.status !== "failed" && task.status !== "canceled") return;
    await this.patch(id, {
      status: "queued",
      progress: 0,
      error: undefined,
      output: undefined,
      startedAt: undefined,
      finishedAt: undefined,
      current: undefined,
    });
    this.schedule();
  }

  async retryBatch(batchId: string): Promise<void> {
    const ids = this.tasks
      .filter((t) => t.batchId === batchId && (t.status === "failed" || t.status === "canceled"))
      .map((t) => t.id);
    for (const id of ids) await this.retry(id);
  }

  async prioritize(id: string): Promise<void> {
    const task = this.byId.get(id);
    if (!task || task.status !== "queued" || this.running.has(id)) return;
    const top = Math.max(
      0,
      ...this.tasks.filter((t) => t.status === "queued").map((t) => t.priority ?? 0),
    );
    await this.patch(id, { priority: top + 1 });
    this.schedule();
  }

  async remove(id: string): Promise<void> {
    const task = this.byId.get(id);
    if (!task || this.isLive(task, true)) return;
    this.forget(id);
    this.tasks = this.tasks.filter((t) => t.id !== id);
    this.notifyStructural();
    await this.write((db) => deleteTask(db, id));
  }

  async clearCompleted(): Promise<void> {
    const dropped = this.tasks.filter((t) => !this.isLive(t));
    for (const t of dropped) this.forget(t.id);
    this.tasks = this.tasks.filter((t) => this.isLive(t));
    this.notifyStructural();
    await this.write((db) => deleteFinishedTasks(db));
  }

  /** Deletes finished tasks older than `days`; 0 or less keeps everything. */
  async purgeStaleCompleted(days: number): Promise<void> {
    if (!(days > 0)) return;
    const cutoff = this.now() - days * DAY_MS;
    const rows = await this.write(async (db) => {
      await purgeFinishedBefore(db, cutoff);
      return listTasks(db, { limit: HISTORY_LIMIT });
    });
    // The stored rows replace the history, but never the live records of unfinished tasks:
    // those carry progress not yet written and parameters that are never stored.
    const kept = new Map<string, TaskRecord>();
    for (const t of this.tasks) if (this.isLive(t) || this.unsaved.has(t.id)) kept.set(t.id, t);
    const merged = rows.map((r) => kept.get(r.id) ?? r);
    const seen = new Set(merged.map((t) => t.id));
    for (const t of kept.values()) if (!seen.has(t.id)) merged.push(t);
    merged.sort((a, b) => b.createdAt - a.createdAt || this.rank(b) - this.rank(a));
    this.replaceAll(merged);
    this.notifyStructural();
  }

  // ---- scheduling and running ----

  private isLive(t: TaskRecord, runningOnly = false): boolean {
    if (this.running.has(t.id)) return true;
    return runningOnly ? false : t.status === "queued";
  }

  private rank(t: TaskRecord): number {
    return this.order.get(t.id) ?? 0;
  }

  private pickNext(): TaskRecord | undefined {
    const heavyRunning = [...this.running].some((id) => isHeavyKind(this.byId.get(id)?.kind ?? ""));
    let best: TaskRecord | undefined;
    for (const t of this.tasks) {
      if (t.status !== "queued" || this.running.has(t.id)) continue;
      if (heavyRunning && isHeavyKind(t.kind)) continue;
      if (
        !best ||
        t.priority > best.priority ||
        (t.priority === best.priority &&
          (t.createdAt < best.createdAt ||
            (t.createdAt === best.createdAt && this.rank(t) < this.rank(best))))
      )
        best = t;
    }
    return best;
  }

  private schedule(): void {
    // Listeners may enqueue while a task starts: the loop already running picks those up.
    if (!this.ready || this.scheduling) return;
    this.scheduling = true;
    try {
      while (this.running.size < this.concurrency) {
        const next = this.pickNext();
        if (!next) break;
        this.running.add(next.id);
        this.active = null;
        void this.run(next.id);
      }
    } finally {
      this.scheduling = false;
    }
  }

  private async run(id: string): Promise<void> {
    let final: TaskRecord | undefined;
    let cancelRequested = false;
    try {
      final = await this.runOne(id);
    } catch (e) {
      console.error("[taskQueue] 任务结束时出错", id, errorText(e));
    } finally {
      cancelRequested = this.cancelRequested.has(id);
      this.cancelRequested.delete(id);
      this.running.delete(id);
      this.active = null;
      this.notifyStructural();
      this.schedule();
    }
    if (!final || final.status === "canceled") return;
    const listeners = final.status === "done" ? this.doneListeners : this.failedListeners;
    for (const l of [...listeners]) {
      try {
        l(final, cancelRequested);
      } catch (e) {
        console.error("[taskQueue] listener failed", e);
      }
    }
  }

  private async runOne(id: string): Promise<TaskRecord | undefined> {
    const task = this.byId.get(id);
    if (!task) return undefined;
    const runner = this.runners.get(task.kind);
    if (!runner) return this.finish(id, this.failure(`未注册的 runner: ${task.kind}`));
    if (task.params[SECRET_MARKER] === true && !hasSecret(task.params))
      return this.finish(id, this.failure(SECRET_MISSING_TEXT));

    this.samples.delete(id);
    try {
      await this.patch(id, {
        status: "running",
        startedAt: this.now(),
        progress: 0,
        current: undefined,
      });
    } catch (e) {
      return this.finish(id, this.failure(errorText(e)));
    }

    const byId = this.byId;
    const context: RunnerContext = {
      get task() {
        return byId.get(id) ?? task;
      },
      isCanceled: () => this.cancelRequested.has(id),
      onProgress: (percent, text) => this.report(id, percent, text),
    };

    let patch: TaskPatch;
    try {
      const result = (await runner(context)) ?? {};
      if (this.cancelRequested.has(id)) {
        patch = { status: "canceled", finishedAt: this.now(), current: undefined };
      } else {
        const live = this.byId.get(id) ?? task;
        patch = {
          status: "done",
          progress: 100,
          output: typeof result.output === "string" ? result.output : undefined,
          current: undefined,
          finishedAt: this.now(),
          params: { ...live.params, ...(result.paramsPatch ?? {}) },
        };
      }
    } catch (e) {
      patch = this.failure(errorText(e));
    }
    return this.finish(id, patch);
  }

  private failure(error: string): TaskPatch {
    return { status: "failed", error, current: undefined, finishedAt: this.now() };
  }

  /**
   * Ends a run. Nobody waits on a run, so a failed write cannot be handed back to a caller:
   * the record keeps its final status and the write is tried again with the next one.
   */
  private async finish(id: string, patch: TaskPatch): Promise<TaskRecord | undefined> {
    // The secret is needed only while the task runs.
    const live = this.byId.get(id);
    if (live && hasSecret(live.params))
      patch = { ...patch, params: withoutSecrets(patch.params ?? live.params) };
    await this.flushTask(id);
    this.samples.delete(id);
    const next = this.applyInMemory(id, patch);
    this.notifyStructural();
    this.notifyTask(id);
    try {
      await this.write((db) => this.writePatch(db, id, patch));
    } catch (e) {
      this.unsaved.set(id, { ...(this.unsaved.get(id) ?? {}), ...patch });
      console.error("[taskQueue] 任务状态未能写入，稍后重试", id, errorText(e));
      this.armFlush();
    }
    return next;
  }

  /**
   * Final statuses change memory first and are put back when the write fails; other patches
   * are written first. Either way a failed write rejects.
   */
  private async patch(id: string, patch: TaskPatch): Promise<void> {
    await this.flushTask(id);
    if (isFinal(patch)) {
      const previous = this.byId.get(id);
      if (!previous) return;
      this.samples.delete(id);
      this.applyInMemory(id, patch);
      this.notifyStructural();
      this.notifyTask(id);
      try {
        await this.write((db) => this.writePatch(db, id, patch));
      } catch (e) {
        this.restore(previous);
        throw e;
      }
      return;
    }
    await this.write((db) => this.writePatch(db, id, patch));
    if (!this.byId.has(id)) return;
    this.applyInMemory(id, patch);
    this.notifyStructural();
    this.notifyTask(id);
  }

  // A later write of a task carries along its final status that could not be written before.
  private async writePatch(db: Database, id: string, patch: TaskPatch): Promise<void> {
    const carried = this.unsaved.get(id);
    await patchTask(db, id, storablePatch(carried ? { ...carried, ...patch } : patch));
    this.unsaved.delete(id);
  }

  private restore(previous: TaskRecord): void {
    if (!this.byId.has(previous.id)) return;
    this.byId.set(previous.id, previous);
    this.tasks = this.tasks.map((t) => (t.id === previous.id ? previous : t));
    this.invalidate();
    this.notifyStructural();
    this.notifyTask(previous.id);
  }

  private applyInMemory(id: string, patch: TaskPatch): TaskRecord | undefined {
    const current = this.byId.get(id);
    if (!current) return undefined;
    const next = applyPatch(current, patch);
    this.byId.set(id, next);
    this.tasks = this.tasks.map((t) => (t.id === id ? next : t));
    this.invalidate();
    return next;
  }

  // ---- progress ----

  private report(id: string, percent: number, text?: string): void {
    if (!this.running.has(id)) return;
    const p = Math.round(Math.min(100, Math.max(0, Number(percent) || 0)));
    let samples = this.samples.get(id);
    if (!samples) this.samples.set(id, (samples = []));
    addSample(samples, this.now(), p);
    const entry: { progress: number; current?: string } = { progress: p };
    if (typeof text === "string") entry.current = text;
    else {
      const previous = this.pending.get(id)?.current ?? this.byId.get(id)?.current;
      if (previous !== undefined) entry.current = previous;
    }
    this.pending.set(id, entry);
    this.armFlush();
  }

  private armFlush(): void {
    if (this.flushTimer) return;
    this.flushTimer = setTimeout(() => {
      this.flushTimer = null;
      void this.flushPending([...this.pending.keys()]).catch(() => {});
    }, this.flushDelay);
  }

  private async flushTask(id: string): Promise<void> {
    if (this.pending.has(id)) await this.flushPending([id]).catch(() => {});
  }

  /** Applies and announces the pending progress of `ids`, then writes it (one update each). */
  private async flushPending(ids: string[]): Promise<void> {
    const entries: { id: string; progress: number; current?: string }[] = [];
    for (const id of ids) {
      const e = this.pending.get(id);
      this.pending.delete(id);
      if (!e || !this.byId.has(id)) continue;
      this.applyInMemory(id, { progress: e.progress, current: e.current });
      entries.push({ id, ...e });
    }
    if (entries.length > 0) {
      this.notifyProgress(entries.map((e) => e.id));
      await this.write((db) => writeProgress(db, entries)).catch((e) =>
        console.error("[taskQueue] 进度未能写入", errorText(e)),
      );
    }
    await this.retryUnsaved();
  }

  private async retryUnsaved(): Promise<void> {
    for (const [id, patch] of [...this.unsaved]) {
      try {
        await this.write((db) => patchTask(db, id, storablePatch(patch)));
        if (this.unsaved.get(id) === patch) this.unsaved.delete(id);
      } catch {
        // Tried again with the next write, or a little later.
        if (!this.retryTimer)
          this.retryTimer = setTimeout(() => {
            this.retryTimer = null;
            void this.flushPending([]);
          }, 1000);
      }
    }
  }

  private write<T>(work: (db: Database) => Promise<T>): Promise<T> {
    const run = this.writes.then(async () => work(await this.deps.database()));
    this.writes = run.catch(() => {});
    return run;
  }

  // ---- bookkeeping ----

  private replaceAll(list: TaskRecord[]): void {
    this.byId.clear();
    const fresh = list.filter((t) => !this.order.has(t.id));
    // Loaded tasks rank by age: the oldest gets the smallest number.
    for (let i = fresh.length - 1; i >= 0; i--) this.order.set(fresh[i].id, this.nextOrder++);
    for (const t of list) this.byId.set(t.id, t);
    for (const id of [...this.order.keys()]) if (!this.byId.has(id)) this.order.delete(id);
    this.tasks = [...list];
    this.invalidate();
  }

  private forget(id: string): void {
    this.byId.delete(id);
    this.order.delete(id);
    this.samples.delete(id);
    this.unsaved.delete(id);
    this.pending.delete(id);
  }

  private invalidate(): void {
    this.active = null;
  }

  private notifyStructural(): void {
    for (const l of [...this.structural]) this.call(l);
    for (const l of [...this.listeners]) this.call(l);
  }

  private notifyProgress(ids: string[]): void {
    for (const l of [...this.listeners]) this.call(l);
    for (const id of ids) this.notifyTask(id);
  }

  private notifyTask(id: string): void {
    const set = this.taskListeners.get(id);
    if (set) for (const l of [...set]) this.call(l);
  }

  private call(l: Listener): void {
    try {
      l();
    } catch (e) {
      console.error("[taskQueue] listener failed", e);
    }
  }
}
