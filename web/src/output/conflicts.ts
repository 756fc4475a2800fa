// Output conflicts before tasks are queued: free names ("a-2.pdf" … "a-99.pdf", then a time
// stamp), the question to the user, and the chosen paths written back into the tasks.
//
// Besides files already on disk, a path counts as taken when another output of the same batch,
// an output of a queued or running task, or an input of the batch has it: those would be
// written twice, or read while being written.
import type { TaskStatus } from "../db/tasks";
import { isActiveStatus } from "../tasks/kinds";
import { baseName, dottedExtension, fileName, stem } from "./paths";
import {
  PER_INPUT_KINDS,
  SINGLE_OUTPUT_KINDS,
  predictOutputs,
  writesOwnInput,
  type OutputNameSettings,
  type TaskSpec,
} from "./predict";

export type Exists = (path: string) => Promise<boolean>;

/** The answers of the two questions; each resolves with the button pressed. */
export interface ConflictDialogs {
  /** "自动加后缀" → "suffix", "其他…" → "other". */
  askConflict(title: string, message: string): Promise<"suffix" | "other">;
  /** "仍要覆盖" → true, "取消" → false. */
  confirmOverwrite(title: string, message: string): Promise<boolean>;
}

export const CONFLICT_TITLE = "结果文件已存在";
export const CONFLICT_SUFFIX_BUTTON = "自动加后缀";
export const CONFLICT_OTHER_BUTTON = "其他…";
export const OVERWRITE_TITLE = "覆盖确认";
export const OVERWRITE_MESSAGE = "确定覆盖已有文件？此操作不可撤销。";
export const OVERWRITE_BUTTON = "仍要覆盖";
export const OVERWRITE_CANCEL = "取消";

const FREE_NAME_LIMIT = 99;

function variant(path: string, n: number | string): string {
  // Cut at the last separator itself, so a file at the root ("/a.pdf") keeps its folder.
  const name = baseName(path);
  const folder = path.slice(0, path.length - name.length);
  return `${folder}${stem(name)}-${n}${dottedExtension(name)}`;
}

/** Existence per check: each path is asked once, and a failing test counts as "missing". */
export function cachedExists(exists: Exists): Exists {
  const seen = new Map<string, Promise<boolean>>();
  return (path) => {
    let hit = seen.get(path);
    if (!hit) {
      hit = exists(path).catch(() => false);
      seen.set(path, hit);
    }
    return hit;
  };
}

/** The path itself when it is free, else the first free "-n" variant, else a time-stamped one. */
export async function freeName(
  path: string,
  exists: Exists,
  taken: ReadonlySet<string> = new Set(),
  now: () => number = Date.now,
): Promise<string> {
  const free = async (p: string) => !taken.has(p) && !(await exists(p));
  if (await free(path)) return path;
  for (let n = 2; n <= FREE_NAME_LIMIT; n++) {
    const candidate = variant(path, n);
    if (await free(candidate)) return candidate;
  }
  return variant(path, now());
}

/** The question: up to three names, then "…等" with the count when there are more. */
export function conflictMessage(paths: string[]): string {
  const lines = [
    "这些结果文件已经在了（不是又拖进了同一张原图）：",
    ...paths.slice(0, 3).map(fileName),
  ];
  if (paths.length > 3) lines.push(`…等${paths.length} 个`);
  return `${lines.join("\n")}\n\n自动加后缀就不会盖掉已有的。`;
}

interface Slot {
  task: number;
  input: string;
  path: string;
  /** Already on disk (and nothing else holds it). */
  onDisk: boolean;
  /** Held by the batch, its inputs or an active task: never written as is. */
  held: boolean;
}

async function collectSlots(
  tasks: TaskSpec[],
  settings: OutputNameSettings,
  exists: Exists,
  reserved: ReadonlySet<string>,
): Promise<Slot[]> {
  const inputs = new Set(tasks.flatMap((t) => t.inputs));
  const claimed = new Set<string>();
  const slots: Slot[] = [];
  const predictions = tasks.map((t) => predictOutputs(t, settings));
  const onDisk = await Promise.all(
    predictions.map((outs) => Promise.all(outs.map((o) => exists(o.path)))),
  );
  predictions.forEach((outs, i) =>
    outs.forEach((out, j) => {
      if (!out.path) return;
      const own = writesOwnInput(tasks[i], out);
      const held =
        !own && (claimed.has(out.path) || reserved.has(out.path) || inputs.has(out.path));
      claimed.add(out.path);
      slots.push({
        task: i,
        input: out.input,
        path: out.path,
        onDisk: !own && !held && onDisk[i][j],
        held,
      });
    }),
  );
  return slots;
}

/** Gives every slot that `rename` selects a free name, in task order, each one taken afterwards. */
async function chooseNames(
  slots: Slot[],
  rename: (s: Slot) => boolean,
  exists: Exists,
  reserved: ReadonlySet<string>,
  tasks: TaskSpec[],
): Promise<string[]> {
  const taken = new Set<string>([...reserved, ...tasks.flatMap((t) => t.inputs)]);
  for (const s of slots) if (!rename(s)) taken.add(s.path);
  const chosen: string[] = [];
  for (const s of slots) {
    if (!rename(s)) {
      chosen.push(s.path);
      continue;
    }
    const name = await freeName(s.path, exists, taken);
    taken.add(name);
    chosen.push(name);
  }
  return chosen;
}

/** The tasks with the chosen paths in their parameters; unchanged tasks are returned as they were. */
export function writeBack<T extends TaskSpec>(
  tasks: T[],
  slots: { task: number; input: string; path: string }[],
  chosen: string[],
): T[] {
  const result = [...tasks];
  slots.forEach((s, k) => {
    if (chosen[k] === s.path) return;
    const task = result[s.task];
    const params = { ...task.params };
    if (typeof params.outputPath === "string" || SINGLE_OUTPUT_KINDS.has(task.kind)) {
      params.outputPath = chosen[k];
    } else if (task.kind === "excel.merge") {
      params.outputPathOverride = chosen[k];
    } else if (PER_INPUT_KINDS.has(task.kind)) {
      const prior = params.outputPathOverrides;
      const map =
        prior && typeof prior === "object" ? { ...(prior as Record<string, string>) } : {};
      map[s.input] = chosen[k];
      params.outputPathOverrides = map;
    } else {
      return;
    }
    result[s.task] = { ...task, params };
  });
  return result;
}

export interface CheckOptions {
  settings: OutputNameSettings;
  exists: Exists;
  /** Outputs of queued and running tasks (see `activeOutputs`). */
  reserved?: ReadonlySet<string>;
}

/**
 * Before a page queues `tasks`: asks when outputs are taken and answers the tasks to queue,
 * or null when the user cancelled (nothing is to be queued then).
 */
export async function checkOutputConflicts<T extends TaskSpec>(
  tasks: T[],
  dialogs: ConflictDialogs,
  options: CheckOptions,
): Promise<T[] | null> {
  const exists = cachedExists(options.exists);
  const reserved = options.reserved ?? new Set<string>();
  const slots = await collectSlots(tasks, options.settings, exists, reserved);
  // Paths held by the batch, its inputs or other tasks cannot be overwritten sensibly: they always
  // get names of their own. Only files already on disk are the user's to decide.
  const held = (s: Slot) => s.held;
  const listed = [...new Set(slots.filter((s) => s.onDisk).map((s) => s.path))];
  let rename = held;
  if (listed.length > 0) {
    const answer = await dialogs.askConflict(CONFLICT_TITLE, conflictMessage(listed));
    if (answer === "suffix") rename = (s) => s.onDisk || s.held;
    else if (!(await dialogs.confirmOverwrite(OVERWRITE_TITLE, OVERWRITE_MESSAGE))) return null;
  } else if (!slots.some(held)) {
    return tasks;
  }
  return writeBack(tasks, slots, await chooseNames(slots, rename, exists, reserved, tasks));
}

/** For automatic folders: every predicted output gets a free name without asking. */
export async function resolveOutputsAutomatically<T extends TaskSpec>(
  tasks: T[],
  options: CheckOptions,
): Promise<T[]> {
  const exists = cachedExists(options.exists);
  const reserved = options.reserved ?? new Set<string>();
  const slots = await collectSlots(tasks, options.settings, exists, reserved);
  return writeBack(tasks, slots, await chooseNames(slots, () => true, exists, reserved, tasks));
}

/** The outputs that queued and running tasks will write: reserved until they are written. */
export function activeOutputs(
  tasks: (TaskSpec & { status: TaskStatus })[],
  settings: OutputNameSettings,
): Set<string> {
  const active = tasks.filter((t) => isActiveStatus(t.status));
  return new Set(active.flatMap((t) => predictOutputs(t, settings).map((o) => o.path)));
}
