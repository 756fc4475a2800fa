// The shell's file-system facility. Reading text, creating folders and existence tests reach only
// the application's folders (see `appInfo`); `remove` takes files and empty folders anywhere.
import { shellCall } from "./transport";

/** The file's text; invalid UTF-8 becomes U+FFFD. */
export function readTextFile(path: string): Promise<string> {
  return shellCall<string>("fs", "readTextFile", { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await shellCall("fs", "mkdir", { path, recursive: options.recursive ?? false });
}

export function exists(path: string): Promise<boolean> {
  return shellCall<boolean>("fs", "exists", { path });
}

/**
 * Removes every given file in one call. Rejects, after trying them all, with one line per path
 * that could not be removed (a folder with anything in it is never removed).
 */
export async function remove(paths: string | string[]): Promise<void> {
  await shellCall("fs", "remove", { paths: typeof paths === "string" ? [paths] : paths });
}
