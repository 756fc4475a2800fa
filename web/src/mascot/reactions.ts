// What the mascot says when a task of the queue finishes or fails.
import type { MascotMessage } from "../app/seams";
import type { TaskRecord } from "../db/tasks";
import { isFolderWatchTask } from "../folder-watch/activity";
import { folderWatchAdvice } from "../folder-watch/engine";
import { folderWatchNextStep, SKIP_REASON_TEXT } from "../folder-watch/rules";
import { DEFAULT_OUTPUT_SUBDIR } from "../folder-watch/watchers";
import { baseName, fileName, parentDir } from "../output/paths";
import { mascotKindLabel, warmCompletionText } from "./lines";

export const FOLDER_FIRST_SUCCESS_KEY = "quillbox:folder-watch-first-success-seen";
const ALREADY_IN_FORMAT = "这批已经是目标格式了，换一个格式再转";

export interface ReactionDeps {
  say(message: MascotMessage): void;
  storage: Pick<Storage, "getItem" | "setItem">;
  openPath(path: string): Promise<unknown>;
  openSettings(focus: string): void;
  openCleanupTool(): void;
}

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** The folder this task wrote into, from its own parameters and output; "" when unknown. */
export function taskResultFolder(task: Pick<TaskRecord, "output" | "params">): string {
  const dir = text(task.params?.outputDir);
  if (dir) return dir;
  const out = text(task.output) || text(task.params?.outputPath);
  return out ? parentDir(out) : "";
}

const subjectName = (task: TaskRecord) => (task.inputs[0] ? fileName(task.inputs[0]) : "文件");

function seenBefore(storage: ReactionDeps["storage"]): boolean {
  try {
    if (storage.getItem(FOLDER_FIRST_SUCCESS_KEY)) return true;
    storage.setItem(FOLDER_FIRST_SUCCESS_KEY, "1");
  } catch {
    // Storage refused: the long form once more is harmless.
  }
  return false;
}

export function mascotTaskDone(task: TaskRecord, deps: ReactionDeps): void {
  const mood = task.inputs.length >= 5 ? "star" : "happy";
  if (isFolderWatchTask(task.params)) {
    const folder = taskResultFolder(task);
    const sub = (folder && baseName(folder.replace(/[\\/]+$/, ""))) || DEFAULT_OUTPUT_SUBDIR;
    const name = subjectName(task);
    if (seenBefore(deps.storage)) {
      deps.say({ mood, message: `办好了 · ${name} · 在「${sub}」` });
      return;
    }
    const toSettings = () => deps.openSettings("folder-watch");
    deps.say({
      mood,
      message: `办好了 · ${name} · 打开「${sub}」发出去就行`,
      actionLabel: "打开结果夹",
      onAction: () => {
        if (!folder) return toSettings();
        deps.openPath(folder).catch(toSettings);
      },
    });
    return;
  }
  deps.say({ mood, message: `${mascotKindLabel(task)} · ${warmCompletionText(task)}` });
}

const FAILURE_TEXTS: Readonly<Record<string, string>> = {
  "image.format": "换格式没成，看看侧栏里的原因再试一次",
  "excel.toCsv": "这本没转成，看看侧栏里的原因再试一次",
  "excel.merge": "这批没合上，看看侧栏原因再试一次",
  "excel.split": "这本没拆开，看看侧栏原因再试一次",
};

export function mascotTaskFailed(task: TaskRecord, deps: ReactionDeps): void {
  const error = task.error ?? "";
  if (error.includes(ALREADY_IN_FORMAT)) return;
  if (isFolderWatchTask(task.params)) {
    const step = folderWatchNextStep(error);
    const advice =
      step === SKIP_REASON_TEXT["need-model"]
        ? "model"
        : step === SKIP_REASON_TEXT["need-mark"]
          ? "mark"
          : "settings";
    deps.say({
      mood: "sad",
      message: `这张没成 · ${subjectName(task)} · ${step}`,
      ...folderWatchAdvice(advice, deps),
    });
    return;
  }
  const message = Object.hasOwn(FAILURE_TEXTS, task.kind)
    ? FAILURE_TEXTS[task.kind]
    : "这个文件阿帆打不开…试试另存一份再拖进来？";
  deps.say({ mood: "sad", message });
}
