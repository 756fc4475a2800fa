// The page's only way to the user's files: bytes and text in and out through the core's byte
// commands, the default folder, renames, removals and metadata. (The shell's own file-system
// facility reads text only inside the application's folders.)
import { fs, invoke } from "../shell-api";

export interface FileStat {
  size: number;
  /** Last modification, milliseconds since the epoch. */
  modifiedMs: number;
}

export async function readBytes(path: string): Promise<Uint8Array> {
  return new Uint8Array(await invoke<ArrayBuffer>("pdf_read", { path }));
}

/** The file's text as UTF-8; invalid sequences become U+FFFD. */
export async function readText(path: string): Promise<string> {
  return new TextDecoder("utf-8").decode(await readBytes(path));
}

/** Writes the file whole (missing folders are made); answers the path written. */
export function saveBytes(path: string, bytes: Uint8Array): Promise<string> {
  return invoke<string>("pdf_save", { path, bytes });
}

/** UTF-8 without a byte-order mark. */
export function saveText(path: string, text: string): Promise<string> {
  return saveBytes(path, new TextEncoder().encode(text));
}

export function defaultFolder(): Promise<string> {
  return invoke<string>("pdf_default_dir");
}

/** Never replaces an existing file; answers the new path. */
export function renameFile(from: string, to: string): Promise<string> {
  return invoke<string>("file_rename", { from, to });
}

export function fileStat(path: string): Promise<FileStat> {
  return invoke<FileStat>("file_stat", { path });
}

/** Removes temporary files and cancelled outputs, all at once; a failing removal is ignored. */
export async function removeFiles(paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  try {
    await fs.remove(paths);
  } catch {
    // What could not be removed stays; the work it belonged to is over either way.
  }
}
