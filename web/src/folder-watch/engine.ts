// The automatic folders' engine: follows the settings, takes the native watcher's reports, waits
// for files to settle, and queues one task per file (or one merge per batch of PDFs).
//
// Output names are chosen against the disk and every active task's outputs, and the queue is only
// read for those reservations right before the enqueue: so resolving and enqueuing run one task
// at a time on one chain, or two files settling together would both be given the same free name.
import type { MascotMessage } from "../app/seams";
import type { TaskRecord } from "../db/tasks";
import { fileName } from "../output/paths";
import type { TaskSpec } from "../output/predict";
import type { AppSettings } from "../settings/defaults";
import { presetRegionsById, readUserPresets, BUILTIN_PRESETS } from "../tools/cleanup/presets";
import type { FolderWatchActivityStore } from "./activity";
import {
  type AutoTask,
  buildFolderWatchTask,
  buildMergeTask,
  comparablePath,
  isIgnoredFile,
  isPdfFile,
  owningWatcher,
  SKIP_REASON_TEXT,
  type SkipReason,
  type TaskNaming,
} from "./rules";
import type { FolderWatcher } from "./watchers";

export const FILES_EVENT = "folder-watch-files";
export const STABILITY_WAIT_MS = 400;
export const DEDUPE_KEEP = 200;
export const TAKEN_MESSAGE_EVERY_MS = 6000;
export const SKIP_MESSAGE_EVERY_MS = 8000;

export interface ReportedFile {
  path: string;
  size: number;
  modifiedMs: number;
}

type Timer = ReturnType<typeof setTimeout>;

export interface FolderWatchEngineDeps {
  clock: {
    now(): number;
    setTimeout(fn: () => void, ms: number): Timer;
    clearTimeout(t: Timer): void;
  };
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  settings(): Pick<AppSettings, "folderWatch" | "output" | "imageCleanup">;
  /** The output folder of a watcher ("" when none resolves). */
  outputDir(watcher: FolderWatcher): Promise<string>;
  /** Automatic conflict resolution against the disk and the active tasks' outputs. */
  resolveOutputs<T extends TaskSpec>(tasks: T[]): Promise<T[]>;
  queue: {
    enqueue(input: AutoTask): Promise<string>;
    onTaskFailed(listener: (task: TaskRecord, cancelRequested?: boolean) => void): () => void;
  };
  activity: FolderWatchActivityStore;
  say(message: MascotMessage): void;
  refreshTray(): void;
  openSettings(focus: string): void;
  openCleanupTool(): void;
}

interface MergeBatch {
  paths: string[];
  keys: string[];
  timer: Timer | null;
  outputDir: string;
  watcher: FolderWatcher;
}

interface SkipFold {
  lastAt: number;
  count: number;
  reason: SkipReason | null;
  timer: Timer | null;
}

const dedupeKey = (f: ReportedFile) => `${f.path}\0${f.size}\0${f.modifiedMs}`;

export class FolderWatchEngine {
  private signature: string | null = null;
  private unlisten: (() => void) | null = null;
  private listening = false;
  private removeRetryHook: (() => void) | null = null;
  private readonly settleTimers = new Map<string, Timer>();
  private readonly batches = new Map<string, MergeBatch>();
  private readonly queuedKeys: string[] = [];
  private lastTakenMessageAt = -Infinity;
  private readonly skips: SkipFold = { lastAt: -Infinity, count: 0, reason: null, timer: null };
  private readonly retried = new Set<string>();
  /** Resolve-and-enqueue, one task after the other. */
  private chain: Promise<unknown> = Promise.resolve();
  /** Synchronisations, one after the other. */
  private syncing: Promise<unknown> = Promise.resolve();
  /** Output folders by watcher id, as of the last synchronisation. */
  private outputDirs = new Map<string, string>();

  constructor(private readonly deps: FolderWatchEngineDeps) {}

  /** Brings the watch in line with the settings; resolves when done (never rejects). */
  synchronise(): Promise<void> {
    const run = this.syncing.then(() => this.syncNow());
    this.syncing = run.catch((e) => console.warn("[folderWatch] 同步失败", e));
    return this.syncing as Promise<void>;
  }

  /** Stops everything; with `keepSingleBatches` lone PDFs wait on for the next watch. */
  stop(keepSingleBatches = false): Promise<void> {
    const run = this.syncing.then(() => this.stopNow(keepSingleBatches));
    this.syncing = run.catch(() => {});
    return this.syncing as Promise<void>;
  }

  /** The end of work: waits for queued resolve-and-enqueue steps (for tests and shutdown). */
  idle(): Promise<unknown> {
    return Promise.all([this.syncing, this.chain]);
  }

  private async syncNow(): Promise<void> {
    const fw = this.deps.settings().folderWatch;
    const watchers = fw.watchers.filter((w) => w.path.trim());
    const paths = watchers.map((w) => w.path.trim());
    if (!fw.enabled || paths.length === 0) {
      if (this.signature !== null || this.unlisten || this.batches.size) await this.stopNow(false);
      return;
    }
    const dirs = new Map<string, string>();
    for (const w of watchers) dirs.set(w.id, await this.deps.outputDir(w));
    const ignoreDirs = [...new Set([...dirs.values()].filter(Boolean))];
    const signature = `${paths.join("|")}\0${ignoreDirs.join("\0")}`;
    this.outputDirs = dirs;
    if (signature === this.signature && this.listening) return;

    await this.stopNow(true);
    this.signature = signature;
    try {
      await this.deps.invoke("folder_watch_start", { paths, ignoreDirs });
    } catch (e) {
      // No listener until the next settings change; the native side has said what failed.
      console.warn("[folderWatch] folder_watch_start 失败", e);
      return;
    }
    this.deps.activity.setListening(true, paths[0]);
    this.deps.refreshTray();
    this.listening = true;
    const unlisten = await this.deps.listen(FILES_EVENT, (payload) => this.onReport(payload));
    if (this.signature !== signature) unlisten();
    else this.unlisten = unlisten;
    this.removeRetryHook ??= this.deps.queue.onTaskFailed((task, cancelRequested) =>
      this.retry(task, cancelRequested === true),
    );
  }

  private async stopNow(keepSingleBatches: boolean): Promise<void> {
    const { clock } = this.deps;
    for (const t of this.settleTimers.values()) clock.clearTimeout(t);
    this.settleTimers.clear();
    for (const [id, batch] of [...this.batches]) {
      if (batch.timer) clock.clearTimeout(batch.timer);
      batch.timer = null;
      if (distinct(batch.paths).length >= 2) {
        this.batches.delete(id);
        void this.flushBatch(batch);
      } else if (!keepSingleBatches) {
        this.batches.delete(id);
      }
    }
    this.unlisten?.();
    this.unlisten = null;
    this.listening = false;
    if (!keepSingleBatches) {
      this.removeRetryHook?.();
      this.removeRetryHook = null;
    }
    const wasWatching = this.signature !== null;
    this.signature = null;
    this.deps.activity.setListening(false, "");
    this.deps.refreshTray();
    if (wasWatching) await this.deps.invoke("folder_watch_stop").catch(() => {});
  }

  // ---- reports and settling ----

  private onReport(payload: unknown): void {
    const files = (payload as { files?: unknown } | null)?.files;
    if (!Array.isArray(files)) return;
    for (const f of files) {
      const file = f as Partial<ReportedFile> | null;
      if (!file || typeof file.path !== "string") continue;
      this.settle({
        path: file.path,
        size: Number(file.size) || 0,
        modifiedMs: Number(file.modifiedMs) || 0,
      });
    }
  }

  private settle(file: ReportedFile): void {
    const { clock } = this.deps;
    const pending = this.settleTimers.get(file.path);
    if (pending) clock.clearTimeout(pending);
    const fw = this.deps.settings().folderWatch;
    const watcher = owningWatcher(file.path, fw.watchers);
    if (!watcher) {
      this.settleTimers.delete(file.path);
      return;
    }
    const delay = Math.max(1000, fw.settleSeconds * 1000);
    this.settleTimers.set(
      file.path,
      clock.setTimeout(() => {
        this.settleTimers.delete(file.path);
        void this.process(file, watcher).catch((e) => console.warn("[folderWatch] 处理失败", e));
      }, delay),
    );
  }

  private async process(file: ReportedFile, watcher: FolderWatcher): Promise<void> {
    const outputDir = this.outputDirs.get(watcher.id) ?? (await this.deps.outputDir(watcher));
    if (isIgnoredFile(file.path, outputDir)) return;
    const key = dedupeKey(file);
    if (this.queuedKeys.includes(key)) return;
    if (!(await this.isStable(file.path))) return;
    const name = fileName(file.path);

    if (watcher.action === "pdf.merge" && isPdfFile(file.path)) {
      this.addToBatch(watcher, outputDir, file.path, key);
      return;
    }
    let regions;
    if (watcher.action === "image.cleanup.preset") {
      const found = await this.presetCheck(watcher);
      if (typeof found === "string") return this.skip(found, name);
      regions = found;
    }
    const task = buildFolderWatchTask(file.path, watcher, outputDir, this.naming(), regions);
    if (!task) return this.skip("enqueue-fail", name);
    await this.serially(async () => {
      if (this.queuedKeys.includes(key)) return;
      try {
        const [resolved] = await this.deps.resolveOutputs([task]);
        await this.deps.queue.enqueue(resolved);
      } catch (e) {
        console.warn("[folderWatch] 入队失败", e);
        return this.skip("enqueue-fail", name);
      }
      this.remember([key]);
      this.noteTaken(name);
    });
  }

  private async isStable(path: string): Promise<boolean> {
    const stat = () =>
      this.deps.invoke("file_stat", { path }).then(
        (s) => Number((s as { size?: unknown })?.size),
        () => NaN,
      );
    const first = await stat();
    await new Promise<void>((resolve) => this.deps.clock.setTimeout(resolve, STABILITY_WAIT_MS));
    const second = await stat();
    return first > 0 && first === second;
  }

  /** The preset's marks, or why the file cannot be treated. */
  private async presetCheck(
    watcher: FolderWatcher,
  ): Promise<SkipReason | ReturnType<typeof presetRegionsById>> {
    const stored = this.deps.settings().imageCleanup.userPresets;
    if (readUserPresets(stored).length === 0 && BUILTIN_PRESETS.length === 0) return "need-mark";
    if (!watcher.presetId) return "pick-mark";
    const regions = presetRegionsById(watcher.presetId, stored);
    if (!regions?.length) return "bad-mark";
    const status = (await this.deps
      .invoke("get_inpaint_extension_status", {})
      .catch(() => null)) as { available?: unknown } | null;
    if (status?.available !== true) return "need-model";
    return regions;
  }

  private naming(): TaskNaming {
    const { output } = this.deps.settings();
    return {
      ocrName: output.ocrName || "识别-{date}{time}.txt",
      mergeName: output.mergeName || "合并-{date}{time}.pdf",
      dateFormat: output.dateFormat,
      now: new Date(this.deps.clock.now()),
    };
  }

  private serially(work: () => Promise<void>): Promise<void> {
    const run = this.chain.then(work);
    this.chain = run.catch((e) => console.warn("[folderWatch] 入队失败", e));
    return this.chain as Promise<void>;
  }

  private remember(keys: string[]): void {
    this.queuedKeys.push(...keys);
    if (this.queuedKeys.length > DEDUPE_KEEP)
      this.queuedKeys.splice(0, this.queuedKeys.length - DEDUPE_KEEP);
  }

  // ---- merge batches ----

  private addToBatch(watcher: FolderWatcher, outputDir: string, path: string, key: string): void {
    let batch = this.batches.get(watcher.id);
    if (!batch) {
      batch = { paths: [], keys: [], timer: null, outputDir, watcher };
      this.batches.set(watcher.id, batch);
    }
    const isNew = !batch.paths.includes(path);
    if (isNew) {
      batch.paths.push(path);
      batch.keys.push(key);
    }
    batch.outputDir = outputDir;
    batch.watcher = watcher;
    this.armBatch(batch);
    if (!isNew) return;
    this.deps.activity.noteEnqueued(fileName(path));
    this.deps.activity.noteHadWork();
    const n = batch.paths.length;
    this.takenMessage(
      n === 1
        ? `攒着呢 · ${fileName(path)} · 再丢几本才会合`
        : `攒着呢 · 已有 ${n} 本 · 停一会就合`,
    );
  }

  private armBatch(batch: MergeBatch): void {
    const { clock } = this.deps;
    if (batch.timer) clock.clearTimeout(batch.timer);
    const seconds = Math.max(3, batch.watcher.batchWindowSec);
    batch.timer = clock.setTimeout(() => {
      batch.timer = null;
      if (distinct(batch.paths).length < 2) {
        this.deps.say({
          mood: "sad",
          message: "就一本还合不了 · 再丢几本进来，或改成「压小 PDF」",
        });
        return;
      }
      if (this.batches.get(batch.watcher.id) === batch) this.batches.delete(batch.watcher.id);
      void this.flushBatch(batch);
    }, seconds * 1000);
  }

  private flushBatch(batch: MergeBatch): Promise<void> {
    return this.serially(async () => {
      const task = buildMergeTask(distinct(batch.paths), batch.outputDir, this.naming());
      try {
        if (!task) throw new Error("no merge task");
        const [resolved] = await this.deps.resolveOutputs([task]);
        await this.deps.queue.enqueue(resolved);
      } catch {
        this.deps.say({ mood: "sad", message: "这批合不进去 · 过一会再试，或先手动合并" });
        const current = this.batches.get(batch.watcher.id);
        if (current && current !== batch) {
          for (const [i, p] of batch.paths.entries())
            if (!current.paths.includes(p)) {
              current.paths.push(p);
              current.keys.push(batch.keys[i]);
            }
          this.armBatch(current);
        } else {
          this.batches.set(batch.watcher.id, batch);
          this.armBatch(batch);
        }
        return;
      }
      this.remember(batch.keys);
      this.noteTaken(`${task.inputs.length} 本 PDF`);
    });
  }

  // ---- messages ----

  private noteTaken(name: string): void {
    this.deps.activity.noteEnqueued(name);
    this.deps.activity.noteHadWork();
    this.takenMessage(`接住了 · ${name}`);
  }

  private takenMessage(message: string): void {
    const now = this.deps.clock.now();
    if (now - this.lastTakenMessageAt < TAKEN_MESSAGE_EVERY_MS) return;
    this.lastTakenMessageAt = now;
    this.deps.say({ mood: "excited", message });
    this.deps.refreshTray();
  }

  private skip(reason: SkipReason, name: string): void {
    const text = SKIP_REASON_TEXT[reason];
    this.deps.activity.noteFailed(name, `这张没办 · ${text}`);
    const fold = this.skips;
    if (fold.count > 0 && fold.reason !== reason) this.flushSkips();
    const now = this.deps.clock.now();
    if (now - fold.lastAt < SKIP_MESSAGE_EVERY_MS) {
      fold.count += 1;
      fold.reason = reason;
      fold.timer ??= this.deps.clock.setTimeout(
        () => this.flushSkips(),
        Math.max(0, fold.lastAt + SKIP_MESSAGE_EVERY_MS - now),
      );
      return;
    }
    const folded = fold.count > 0 ? ` · 还有 ${fold.count} 张同样卡着` : "";
    this.clearSkipFold();
    fold.lastAt = now;
    fold.reason = reason;
    this.deps.say({
      mood: "sad",
      message: `这张没办 · ${text}${folded}`,
      ...this.skipAction(reason),
    });
    this.deps.refreshTray();
  }

  private flushSkips(): void {
    const fold = this.skips;
    const { count, reason } = fold;
    this.clearSkipFold();
    if (count === 0 || !reason) return;
    this.deps.say({
      mood: "sad",
      message: `还有 ${count} 张同样卡着 · ${SKIP_REASON_TEXT[reason]}`,
      ...this.skipAction(reason),
    });
    this.deps.refreshTray();
  }

  private clearSkipFold(): void {
    if (this.skips.timer) this.deps.clock.clearTimeout(this.skips.timer);
    this.skips.timer = null;
    this.skips.count = 0;
  }

  private skipAction(reason: SkipReason): Pick<MascotMessage, "actionLabel" | "onAction"> {
    return folderWatchAdvice(
      reason === "need-model" ? "model" : reason.endsWith("mark") ? "mark" : "settings",
      this.deps,
    );
  }

  // ---- retry ----

  private retry(task: TaskRecord, cancelRequested: boolean): void {
    const params = task.params ?? {};
    if (params.fromFolderWatch !== true || cancelRequested) return;
    const attempt = typeof params.folderWatchRetry === "number" ? params.folderWatchRetry : 0;
    if (attempt >= 1 || this.retried.has(task.id)) return;
    this.retried.add(task.id);
    const name = task.inputs[0] ? fileName(task.inputs[0]) : "这份";
    this.deps.say({ mood: "sad", message: `没办成，再试一次 · ${name}` });
    const copy: AutoTask = {
      kind: task.kind,
      title: `${task.title} · 再试`,
      inputs: [...task.inputs],
      params: { ...params, folderWatchRetry: attempt + 1 },
    };
    void this.serially(async () => {
      const [resolved] = await this.deps.resolveOutputs([copy]);
      await this.deps.queue.enqueue(resolved);
    });
  }
}

/** The paths once each, compared as the watcher compares them; the first spelling is kept. */
function distinct(paths: string[]): string[] {
  const seen = new Set<string>();
  return paths.filter((p) => {
    const c = comparablePath(p);
    if (seen.has(c)) return false;
    seen.add(c);
    return true;
  });
}

type AdviceKind = "model" | "mark" | "settings";

/** The mascot's button for a problem: install the model, save marks, or look at the settings. */
export function folderWatchAdvice(
  kind: AdviceKind,
  deps: Pick<FolderWatchEngineDeps, "openSettings" | "openCleanupTool">,
): Pick<MascotMessage, "actionLabel" | "onAction"> {
  if (kind === "model")
    return { actionLabel: "去装模型", onAction: () => deps.openSettings("extensions") };
  if (kind === "mark") return { actionLabel: "去存标记", onAction: () => deps.openCleanupTool() };
  return { actionLabel: "打开设置", onAction: () => deps.openSettings("folder-watch") };
}
