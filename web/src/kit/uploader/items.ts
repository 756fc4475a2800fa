// File items of the tool pages, the sets of files an uploader takes, and the plan of one addition.
import { randomId } from "../../db/ids";
import { extension, fileName } from "../../output/paths";

export type FileStatus = "ready" | "processing" | "done" | "error";

export interface FileItem {
  id: string;
  path: string;
  name: string;
  /** Bytes; 0 when the size could not be read. */
  size: number;
  /** Lower-case, without the dot; empty when the name has none. */
  ext: string;
  status: FileStatus;
  error?: string;
  pageCount?: number;
}

export interface AcceptSet {
  /** Lower-case extensions without dots; empty takes any file. */
  exts: readonly string[];
  label: string;
}

export const IMAGE_EXTS: readonly string[] = ["png", "jpg", "jpeg", "webp", "bmp"];

export const ACCEPT_SETS = {
  pdf: { exts: ["pdf"], label: "PDF" },
  image: { exts: IMAGE_EXTS, label: "PNG · JPG · WEBP · BMP" },
  any: { exts: [], label: "任意文件" },
} as const satisfies Record<string, AcceptSet>;

export type AcceptName = keyof typeof ACCEPT_SETS;
export type Accept = AcceptName | AcceptSet;

export function acceptSet(accept: Accept = "any"): AcceptSet {
  if (typeof accept === "string") return ACCEPT_SETS[accept];
  return { exts: accept.exts.map((e) => e.toLowerCase()), label: accept.label };
}

/** The empty list's call to drop, a sentence for any label ("任意文件" must not become "任意文件 文件"). */
export function dropTitle(set: AcceptSet): string {
  if (set.exts.length === 0) return "拖入文件开始";
  return /(文件|文档)$/.test(set.label) ? `拖入${set.label}开始` : `拖入 ${set.label} 文件开始`;
}

export function accepts(set: AcceptSet, path: string): boolean {
  return set.exts.length === 0 || set.exts.includes(extension(path));
}

export const isImagePath = (path: string) => IMAGE_EXTS.includes(extension(path));

export interface AddRequest {
  paths: readonly string[];
  accept?: Accept;
  multiple?: boolean;
  /** Paths already in the list. */
  existing: readonly string[];
  maxItems?: number;
}

export interface AddPlan {
  /** Paths to turn into new items, in the order given. */
  add: string[];
  /** What was left out, for the message bar; absent when nothing was. */
  message?: string;
}

/** Which of the offered paths join the list, and what to tell the user about the rest. */
export function planAdd({
  paths,
  accept,
  multiple = true,
  existing,
  maxItems,
}: AddRequest): AddPlan {
  const set = acceptSet(accept);
  let kept = paths.filter((p) => accepts(set, p));
  const unsupported = paths.length - kept.length;
  if (paths.length > 0 && kept.length === 0) return { add: [], message: `仅支持 ${set.label}` };
  if (!multiple) kept = kept.slice(0, 1);

  const seen = new Set(existing);
  const fresh: string[] = [];
  // A path offered twice in one batch is a duplicate as well: one file, one row.
  for (const p of kept) {
    if (seen.has(p)) continue;
    seen.add(p);
    fresh.push(p);
  }
  const duplicates = kept.length - fresh.length;

  let add = fresh;
  let limited = false;
  if (maxItems !== undefined) {
    const room = Math.max(0, maxItems - existing.length);
    if (fresh.length > room) {
      add = fresh.slice(0, room);
      limited = true;
    }
  }

  const notes: string[] = [];
  if (unsupported > 0) notes.push(`${unsupported} 个不支持的文件已忽略`);
  if (duplicates > 0) notes.push(`${duplicates} 个重复文件已忽略`);
  if (limited) notes.push(`已达上限 ${maxItems} 个`);
  return notes.length > 0 ? { add, message: notes.join(" · ") } : { add };
}

/**
 * New items for `paths`, in their order, each size read through `fileSize` (all at once);
 * a size that cannot be read is 0.
 */
export function fileItemsFromPaths(
  paths: readonly string[],
  fileSize: (path: string) => Promise<number>,
): Promise<(FileItem & { status: "ready" })[]> {
  return Promise.all(
    paths.map(async (path) => ({
      id: randomId(),
      path,
      name: fileName(path),
      size: await Promise.resolve(path)
        .then(fileSize)
        .then(
          (s) => (Number.isFinite(s) && s >= 0 ? s : 0),
          () => 0,
        ),
      ext: extension(path),
      status: "ready" as const,
    })),
  );
}
