// Redoing a finished task: one pending hand-over for the task's tool, taken by that tool's page
// when it opens, with the task's files and the settings that can be read back from its params.
import type { TaskRecord } from "../db/tasks";
import { useFileHandoffOnMount } from "../kit/uploader/handoff";
import { baseName, parentDir } from "../output/paths";
import { kindInfo, taskToolId } from "./kinds";

export interface PendingRedo {
  toolId: string;
  filePaths: string[];
  params: Record<string, unknown>;
}

export interface RedoFileItem {
  id: string;
  path: string;
  name: string;
  size: number;
  ext: string;
  status: "ready";
}

let pending: PendingRedo | null = null;

export function canRedoTask(task: TaskRecord): boolean {
  return (
    task.status === "done" &&
    task.inputs.length > 0 &&
    task.kind !== "pdf.bundle" &&
    kindInfo(task.kind) !== undefined
  );
}

/** Stores the task as the pending redo; answers the tool to open, or nothing when not redoable. */
export function restoreTaskWorkspace(task: TaskRecord): string | undefined {
  if (!canRedoTask(task)) return undefined;
  const { userPassword: _secret, ...params } = task.params;
  pending = { toolId: taskToolId(task), filePaths: [...task.inputs], params };
  return pending.toolId;
}

/** The pending redo when it is meant for `toolId`; it is then consumed. */
export function takePendingRedo(toolId: string): PendingRedo | undefined {
  if (!pending || pending.toolId !== toolId) return undefined;
  const redo = pending;
  pending = null;
  return redo;
}

/**
 * On mount, takes the pending redo for `toolId`, turns its paths into file items (sizes from
 * `fileSize`, 0 when that fails) and hands them over with the task's params.
 */
export function useTaskRedoOnMountWith(
  toolId: string,
  onRedo: (files: RedoFileItem[], params: Record<string, unknown>) => void,
  fileSize: (path: string) => Promise<number>,
): void {
  useFileHandoffOnMount<PendingRedo>(
    toolId,
    {
      take: () => takePendingRedo(toolId),
      // Unmounted before the files were ready: the next mount of the page takes it instead.
      giveBack: (redo) => void (pending ??= redo),
      paths: (redo) => redo.filePaths,
    },
    fileSize,
    (files, redo) => onRedo(files, redo.params),
  );
}

// ---- settings read back from a task's params: wrong types and unknown values are left out ----

type Rule = (v: unknown) => unknown;
const SKIP = Symbol("skip");

const oneOf =
  (...values: unknown[]): Rule =>
  (v) =>
    values.includes(v) ? v : SKIP;
const text: Rule = (v) => (typeof v === "string" ? v : SKIP);
const number: Rule = (v) => (typeof v === "number" && Number.isFinite(v) ? v : SKIP);
const flag: Rule = (v) => (typeof v === "boolean" ? v : SKIP);

function pick(
  params: Record<string, unknown>,
  rules: Record<string, Rule>,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, rule] of Object.entries(rules)) {
    if (!(key in params)) continue;
    const v = rule(params[key]);
    if (v !== SKIP) out[key] = v;
  }
  return out;
}

export interface OutputLocation {
  outputDir?: string;
  outputName?: string;
}

/** The output folder, and from an output path its folder and file name. */
export function restoreOutputSettings(params: Record<string, unknown>): OutputLocation {
  const out: OutputLocation = {};
  if (typeof params.outputDir === "string") out.outputDir = params.outputDir;
  if (typeof params.outputPath === "string" && params.outputPath !== "") {
    out.outputDir = parentDir(params.outputPath);
    out.outputName = baseName(params.outputPath);
  }
  return out;
}

const rangeBound = (v: unknown) =>
  typeof v === "number" && Number.isFinite(v) ? String(v) : typeof v === "string" ? v.trim() : "";

function pageRangeExpr(params: Record<string, unknown>): string | undefined {
  if (typeof params.pageRangeExpr === "string") return params.pageRangeExpr;
  if (!("pageRangeStart" in params) && !("pageRangeEnd" in params)) return undefined;
  const start = rangeBound(params.pageRangeStart);
  const end = rangeBound(params.pageRangeEnd);
  if (!start && !end) return "1";
  if (!start || !end || start === end) return start || end;
  return `${start}-${end}`;
}

const PDF_RULES: Record<string, Rule> = {
  pageSize: oneOf("fit", "a4"),
  compressLevel: oneOf("standard", "strong"),
  splitMode: oneOf("each-page", "ranges"),
  pageRangeStart: (v) => (typeof v === "string" || typeof v === "number" ? v : SKIP),
  pageRangeEnd: (v) => (typeof v === "string" || typeof v === "number" ? v : SKIP),
  imageFormat: (v) => (v === "jpg" ? "jpeg" : v === "png" || v === "jpeg" ? v : SKIP),
  imageScale: oneOf(1.5, 2, 3),
  rotateBy: oneOf(90, 180, 270),
  rotatePageMode: oneOf("all", "range"),
  watermarkText: text,
  watermarkKind: oneOf("text", "image"),
  watermarkImagePath: text,
  watermarkImageScale: number,
  watermarkOpacity: number,
  watermarkColor: text,
  watermarkAngle: number,
  watermarkLayer: oneOf("over", "under"),
  watermarkPositionX: number,
  watermarkPositionY: number,
  watermarkPageMode: oneOf("all", "range"),
  watermarkTiled: flag,
  watermarkTileDensity: oneOf("normal", "dense"),
  watermarkOutputMode: oneOf("suffix", "replace"),
  watermarkFontSize: oneOf("small", "medium", "large"),
  pageIndices: (v) =>
    Array.isArray(v) && v.every((n) => typeof n === "number" && Number.isFinite(n)) ? [...v] : SKIP,
};

/** The PDF pages' settings, with the page range as an expression. */
export function restorePdfSettings(params: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {
    ...restoreOutputSettings(params),
    ...pick(params, PDF_RULES),
  };
  const expr = pageRangeExpr(params);
  if (expr !== undefined) out.pageRangeExpr = expr;
  return out;
}

export function restoreImageCompressSettings(
  params: Record<string, unknown>,
): Record<string, unknown> {
  const out: Record<string, unknown> = {
    ...pick(params, {
      outputDir: text,
      compressLevel: oneOf("standard", "strong", "custom"),
      jpegQuality: number,
      forceWebp: flag,
    }),
  };
  if ("targetBytes" in params)
    out.targetBytes =
      typeof params.targetBytes === "number" && params.targetBytes >= 1024
        ? params.targetBytes
        : null;
  return out;
}

export function restoreRenameSettings(params: Record<string, unknown>): Record<string, unknown> {
  const rule = params.renameRule;
  return rule !== null && typeof rule === "object" && !Array.isArray(rule)
    ? { renameRule: rule }
    : {};
}
