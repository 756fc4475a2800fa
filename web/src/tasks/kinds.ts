// The kinds of task the queue knows: label, tool, whether heavy work, and how progress reads.
import type { TaskRecord, TaskStatus } from "../db/tasks";

export type TaskKind =
  | "pdf.merge"
  | "pdf.compress"
  | "pdf.images"
  | "pdf.split"
  | "pdf.toImages"
  | "pdf.extract"
  | "pdf.organize"
  | "pdf.rotate"
  | "pdf.watermark"
  | "pdf.bundle"
  | "pdf.edit"
  | "office.toPdf"
  | "pdf.toWord"
  | "image.ocr"
  | "image.compress"
  | "image.format"
  | "image.cleanup"
  | "excel.toCsv"
  | "excel.merge"
  | "excel.split"
  | "doc.toMarkdown"
  | "file.rename";

export interface KindInfo {
  label: string;
  toolId: string;
  heavy: boolean;
  runningTitle: string;
  firstText: string;
  unit: string;
  ariaLabel: string;
  // Whether the current text's "(n/m)" counts steps of this kind.
  stepsInText: boolean;
}

const k = (
  label: string,
  toolId: string,
  heavy: boolean,
  runningTitle: string,
  firstText: string,
  unit: string,
  ariaLabel: string,
  stepsInText = true,
): KindInfo => ({ label, toolId, heavy, runningTitle, firstText, unit, ariaLabel, stepsInText });

export const KINDS: Record<TaskKind, KindInfo> = {
  "pdf.merge": k(
    "PDF 合并",
    "pdf-merge",
    true,
    "正在合 PDF…",
    "正在读取并合并文件…",
    "份",
    "PDF 合并进度",
    false,
  ),
  "pdf.compress": k(
    "PDF 压缩",
    "pdf-compress",
    true,
    "正在压 PDF…",
    "正在优化 PDF 结构…",
    "份",
    "PDF 压缩进度",
    false,
  ),
  "pdf.images": k(
    "图片转 PDF",
    "image-to-pdf",
    true,
    "正在合成 PDF…",
    "正在合成页面…",
    "张",
    "图片转 PDF 进度",
  ),
  "pdf.split": k(
    "PDF 拆分",
    "pdf-split",
    true,
    "正在拆 PDF…",
    "正在按页导出…",
    "份",
    "PDF 拆分进度",
  ),
  "pdf.toImages": k(
    "PDF 转图片",
    "pdf-to-images",
    true,
    "正在导出图片…",
    "正在渲染页面…",
    "页",
    "PDF 转图片进度",
  ),
  "pdf.extract": k(
    "PDF 提文本",
    "pdf-extract",
    true,
    "正在抽文字…",
    "正在读取 PDF 文字层…",
    "页",
    "PDF 提文本进度",
  ),
  "pdf.organize": k(
    "整理 PDF",
    "pdf-organize",
    true,
    "正在理页面…",
    "正在调整页面…",
    "份",
    "PDF 整理进度",
    false,
  ),
  "pdf.rotate": k(
    "PDF 旋转",
    "pdf-rotate",
    true,
    "正在转方向…",
    "正在旋转页面…",
    "份",
    "PDF 旋转进度",
    false,
  ),
  "pdf.watermark": k(
    "PDF 水印",
    "pdf-watermark",
    true,
    "正在加水印…",
    "正在绘制水印…",
    "份",
    "PDF 水印进度",
    false,
  ),
  "pdf.bundle": k(
    "PDF 四件套",
    "pdf-bundle",
    true,
    "正在出四件套…",
    "压缩 + 页码 + 加密输出…",
    "份",
    "PDF 四件套进度",
    false,
  ),
  "pdf.edit": k(
    "涂黑盖章",
    "pdf-edit",
    false,
    "正在涂黑盖章…",
    "正在本地弄…",
    "份",
    "涂黑盖章进度",
    false,
  ),
  "office.toPdf": k(
    "Office 转 PDF",
    "word-to-pdf",
    false,
    "正在转 PDF…",
    "正在本地转换…",
    "个",
    "Office 转 PDF 进度",
    false,
  ),
  "pdf.toWord": k(
    "PDF 转 Word",
    "pdf-to-word",
    false,
    "正在转 Word…",
    "正在本地转换…",
    "个",
    "PDF 转 Word 进度",
    false,
  ),
  "image.ocr": k("图片 OCR", "image-ocr", true, "正在认字…", "引擎热着…", "张", "OCR 识别进度"),
  "image.compress": k(
    "图片压缩",
    "image-compress",
    false,
    "正在压图…",
    "正在本地压缩…",
    "张",
    "图片压缩进度",
  ),
  "image.format": k(
    "换格式",
    "image-format",
    false,
    "正在换格式…",
    "正在本地转换…",
    "张",
    "换格式进度",
  ),
  "image.cleanup": k(
    "去水印",
    "image-cleanup",
    true,
    "正在去掉水印…",
    "正在本地处理…",
    "张",
    "去水印进度",
  ),
  "excel.toCsv": k(
    "Excel 转 CSV",
    "excel-to-csv",
    false,
    "正在转 CSV…",
    "正在本地转换…",
    "本",
    "Excel 转 CSV 进度",
  ),
  "excel.merge": k(
    "Excel 合并",
    "excel-merge",
    false,
    "正在合并…",
    "正在本地合并…",
    "本",
    "Excel 合并进度",
  ),
  "excel.split": k(
    "Excel 拆分",
    "excel-split",
    false,
    "正在拆分…",
    "正在本地拆分…",
    "本",
    "Excel 拆分进度",
  ),
  "doc.toMarkdown": k(
    "文档转 Markdown",
    "doc-to-md",
    false,
    "正在转 Markdown…",
    "正在本地转换…",
    "份",
    "文档转 Markdown 进度",
  ),
  "file.rename": k(
    "批量重命名",
    "file-rename",
    false,
    "正在改名…",
    "正在应用命名规则…",
    "个",
    "批量重命名进度",
  ),
};

export const TASK_KINDS = Object.keys(KINDS) as TaskKind[];

export function kindInfo(kind: string): KindInfo | undefined {
  return Object.prototype.hasOwnProperty.call(KINDS, kind) ? KINDS[kind as TaskKind] : undefined;
}

export const isHeavyKind = (kind: string): boolean => kindInfo(kind)?.heavy ?? false;

type KindOf = Pick<TaskRecord, "kind" | "params">;

export function taskKindLabel(task: KindOf): string {
  if (task.kind === "image.cleanup" && task.params?.mode === "aiErase") return "智能抹掉";
  return kindInfo(task.kind)?.label ?? task.kind;
}

/** The tool a task belongs to; Office conversions name theirs in the parameters. */
export function taskToolId(task: KindOf): string {
  if (task.kind === "office.toPdf") {
    const id = task.params?.officeToolId;
    return typeof id === "string" && id !== "" ? id : "word-to-pdf";
  }
  return kindInfo(task.kind)?.toolId ?? task.kind;
}

/** Whether the task's output is a folder of several files rather than one file. */
export function outputIsFolder(task: KindOf): boolean {
  switch (task.kind) {
    case "pdf.split":
    case "pdf.toImages":
    case "file.rename":
      return true;
    case "excel.toCsv":
      return Number(task.params?.csvFileCount) > 1;
    case "excel.split":
      return task.params?.splitFileCount !== 1;
    default:
      return false;
  }
}

export const STATUS_LABELS: Record<TaskStatus, string> = {
  queued: "排着队",
  running: "办着",
  done: "办好了",
  failed: "没成",
  canceled: "取消了",
};

export const isActiveStatus = (s: TaskStatus): boolean => s === "queued" || s === "running";
export const isFinishedStatus = (s: TaskStatus): boolean => !isActiveStatus(s);
