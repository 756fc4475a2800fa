// How a task's progress reads on every page that shows one, and one record for a batch.
import type { TaskRecord } from "../db/tasks";
import { isActiveStatus, kindInfo, type TaskKind } from "./kinds";

export const FINISHING_TEXT = "收个尾…";
export const QUEUED_TITLE = "排着队";
export const QUEUED_TEXT = "排会儿队，马上轮到…";

export interface TaskProgressView {
  title: string;
  text: string;
  /** The bar's value: 0 while queued, at least 2 while running. */
  percent: number;
  /** "第 n/m 张" from a step count in the current text, else "共 N 张". */
  counter: string;
  ariaLabel: string;
  finishing: boolean;
}

const STEP = /[（(]\s*(\d+)\s*\/\s*(\d+)\s*[)）]/;

/** `itemCount` stands in for the task's input count where a page counts its items otherwise. */
export function taskProgressView(task: TaskRecord, itemCount?: number): TaskProgressView {
  const info = kindInfo(task.kind);
  const unit = info?.unit ?? "个";
  const step = info?.stepsInText !== false ? STEP.exec(task.current ?? "") : null;
  const count = itemCount ?? task.inputs.length;
  const counter = step ? `第${step[1]}/${step[2]}${unit}` : `共${count}${unit}`;
  const ariaLabel = info?.ariaLabel ?? task.kind;
  if (task.status === "queued")
    return {
      title: QUEUED_TITLE,
      text: QUEUED_TEXT,
      percent: 0,
      counter,
      ariaLabel,
      finishing: false,
    };
  const finishing = task.status === "running" && task.progress >= 99;
  return {
    title: finishing ? FINISHING_TEXT : (info?.runningTitle ?? task.title),
    text: finishing ? FINISHING_TEXT : task.current || info?.firstText || "",
    percent: task.status === "running" ? Math.max(2, task.progress) : task.progress,
    counter,
    ariaLabel,
    finishing,
  };
}

const COMPLETION_TEXTS: Partial<Record<TaskKind, string>> = {
  "pdf.merge": "合并完成",
  "pdf.compress": "压缩完成",
  "pdf.split": "拆分完成",
  "pdf.toImages": "导出完成",
  "pdf.extract": "提取完成",
  "pdf.organize": "整理完成",
  "pdf.rotate": "旋转完成",
  "pdf.watermark": "水印完成",
  "pdf.edit": "弄好了",
  "pdf.bundle": "导出完成",
  "pdf.images": "导出完成",
  "office.toPdf": "转换完成",
  "pdf.toWord": "转换完成",
  "image.ocr": "识别完成",
  "image.compress": "压缩完成",
  "image.format": "转换完成",
  "excel.toCsv": "CSV 已导出",
  "excel.merge": "合并完成",
  "excel.split": "拆分完成",
  "doc.toMarkdown": "Markdown 已导出",
  "image.cleanup": "去水印完成",
  "file.rename": "重命名完成",
};

/** What a finished task of this kind says it did. */
export function taskCompletionText(kind: string): string {
  return (kindInfo(kind) && COMPLETION_TEXTS[kind as TaskKind]) || "处理好了。";
}

/** Whether any task of the list is queued or running. */
export function anyTaskActive(tasks: readonly TaskRecord[]): boolean {
  return tasks.some((t) => isActiveStatus(t.status));
}

const clamp = (p: number) => Math.min(100, Math.max(0, p));

/** One record standing for the tasks shown together; undefined for none. */
export function batchTaskProgress(tasks: readonly TaskRecord[]): TaskRecord | undefined {
  if (tasks.length <= 1) return tasks[0];
  const n = tasks.length;
  const done = tasks.filter((t) => t.status === "done").length;
  if (!anyTaskActive(tasks)) {
    const rep =
      tasks.find((t) => t.status === "failed") ??
      tasks.find((t) => t.status === "canceled") ??
      tasks[n - 1];
    return rep.status === "done" && done > 1 ? { ...rep, title: `办好了${done} 份` } : rep;
  }
  const running = tasks.find((t) => t.status === "running");
  const rep = running ?? tasks.find((t) => t.status === "queued")!;
  const sum = tasks.reduce(
    (s, t) =>
      s +
      (t.status === "done"
        ? 100
        : t.status === "failed" || t.status === "canceled"
          ? 0
          : clamp(t.progress)),
    0,
  );
  const k = running ? done + 1 : Math.min(done + 1, n);
  const stepText = (rep.current ?? "").replace(/…+$/, "");
  const position = `第 ${k} / ${n} 份`;
  return {
    ...rep,
    progress: Math.round(sum / n),
    current: stepText ? `${stepText} · ${position}` : position,
    status: running ? "running" : "queued",
  };
}
