// What the main window does when a task ends: tidy the history, reveal or open the output, and
// announce a failure with a short notice.
import type { TaskRecord } from "../db/tasks";
import type { AppSettings } from "../settings";
import { taskKindLabel } from "../tasks/kinds";
import type { BootSeams } from "./seams";

export const REVEAL_HINT_KEY = "quillbox:completion-reveal-hint-seen";
export const REVEAL_HINT_TITLE = "任务完成";
export const REVEAL_HINT_TEXT =
  "已在文件夹中定位输出文件。可在「设置 → 行为」关闭自动定位或自动打开。";

export interface TaskDoneDeps {
  settings: () => AppSettings;
  purgeStaleCompleted(days: number): Promise<void>;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  message(text: string, title: string): Promise<unknown>;
  storage: Pick<Storage, "getItem" | "setItem">;
  seams: Pick<BootSeams, "automaticFolderTaskDone" | "mascotTaskDone">;
}

/** Runs `work`, logging instead of passing on what it throws. */
export function quietly(name: string, work: () => void): void {
  try {
    work();
  } catch (e) {
    console.warn(`[AppBootstrap] ${name} 失败`, e);
  }
}

/** The listener of finished tasks; resolves when its own work is over (for tests). */
export function createTaskDoneListener(deps: TaskDoneDeps) {
  const ignore = () => {};
  return async (task: TaskRecord): Promise<void> => {
    const { behavior } = deps.settings();
    if (behavior.keepCompletedDays > 0)
      deps.purgeStaleCompleted(behavior.keepCompletedDays).catch(ignore);
    quietly("automaticFolderTaskDone", () => deps.seams.automaticFolderTaskDone(task));
    quietly("mascotTaskDone", () => deps.seams.mascotTaskDone(task));
    // Recognised text is shown on its page; the text file is not worth a file manager window.
    if (!task.output || task.kind === "image.ocr") return;
    const path = task.output;
    const jobs: Promise<unknown>[] = [];
    if (behavior.autoReveal)
      jobs.push(
        deps.invoke("reveal_path", { path }).then(() => {
          if (deps.storage.getItem(REVEAL_HINT_KEY)) return;
          deps.storage.setItem(REVEAL_HINT_KEY, "1");
          return deps.message(REVEAL_HINT_TEXT, REVEAL_HINT_TITLE);
        }),
      );
    if (behavior.autoOpen) jobs.push(deps.invoke("open_path", { path }));
    await Promise.all(jobs.map((j) => j.catch(ignore)));
  };
}

export interface FailureNotice {
  id: string;
  taskId: string;
  title: string;
  subject: string;
  error: string;
  extra?: string;
  durationMs: number;
}

export const ENCRYPTED_EXTRA = "请在阅读器里打开它，输入密码后「另存为」一份无密码的副本再试一次";
const MAX_ERROR_LINES = 4;

export function namesEncryptedPdf(error: string): boolean {
  return /已加密|打开密码|权限保护|encrypted/i.test(error);
}

export function failureNotice(task: TaskRecord): FailureNotice {
  const error = (task.error ?? "").trim();
  const encrypted = namesEncryptedPdf(error);
  return {
    id: `${task.id}:${task.finishedAt ?? ""}`,
    taskId: task.id,
    title: encrypted ? "文件有密码保护" : "处理没成功",
    subject: `${taskKindLabel(task)} · ${task.title}`,
    error: error.split(/\r?\n/).slice(0, MAX_ERROR_LINES).join("\n"),
    ...(encrypted ? { extra: ENCRYPTED_EXTRA } : {}),
    durationMs: encrypted ? 14_000 : 8_000,
  };
}

type Listener = () => void;

/** The notices on screen, each closing by itself after its time. */
export function createFailureNotices() {
  let notices: FailureNotice[] = [];
  const timeouts = new Map<string, ReturnType<typeof setTimeout>>();
  const listeners = new Set<Listener>();
  const announce = () => {
    for (const l of [...listeners]) l();
  };
  const dismiss = (id: string) => {
    const t = timeouts.get(id);
    if (t !== undefined) clearTimeout(t);
    timeouts.delete(id);
    const next = notices.filter((n) => n.id !== id);
    if (next.length === notices.length) return;
    notices = next;
    announce();
  };
  return {
    get: () => notices,
    subscribe(l: Listener) {
      listeners.add(l);
      return () => {
        listeners.delete(l);
      };
    },
    show(notice: FailureNotice) {
      dismiss(notice.id);
      notices = [notice, ...notices];
      timeouts.set(
        notice.id,
        setTimeout(() => dismiss(notice.id), notice.durationMs),
      );
      announce();
    },
    dismiss,
    clear() {
      for (const id of [...timeouts.keys()]) dismiss(id);
    },
  };
}

export type FailureNotices = ReturnType<typeof createFailureNotices>;
