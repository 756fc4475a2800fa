// The shell's dialogs, above the calling window: the system's file chooser for open and save,
// and message, ask and confirm boxes with the page's own title, kind and button labels.
import { shellCall } from "./transport";

export interface DialogFilter {
  name: string;
  /** Without dots: ["pdf"], ["png", "jpg"]. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  /** Pick folders instead of files. */
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** null when cancelled; a list of paths with `multiple`, else one path. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return shellCall("dialog", "open", options);
}

/** The chosen path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return shellCall("dialog", "save", options);
}

function boxArgs(message: string, options?: string | MessageDialogOptions) {
  return { message, ...(typeof options === "string" ? { title: options } : (options ?? {})) };
}

export async function message(
  text: string,
  options?: string | MessageDialogOptions,
): Promise<void> {
  await shellCall("dialog", "message", boxArgs(text, options));
}

/** Whether the user agreed (the OK button, or yes). */
export function ask(text: string, options?: string | MessageDialogOptions): Promise<boolean> {
  return shellCall<boolean>("dialog", "ask", boxArgs(text, options));
}

export function confirm(text: string, options?: string | MessageDialogOptions): Promise<boolean> {
  return shellCall<boolean>("dialog", "confirm", boxArgs(text, options));
}
