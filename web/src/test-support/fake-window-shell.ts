// The shell as the page's components see it in jsdom: real file sizes from disk, file dialogs
// that answer what a test queued, and window drag events a test sends. Used through
// `vi.mock("<path>/shell-api", () => import("<path>/test-support/fake-window-shell"))`.
import { stat } from "node:fs/promises";
import { vi } from "vitest";

import type * as ShellApi from "../shell-api";
import type { DragDropEvent } from "../shell-api/window";

const real = await vi.importActual<typeof ShellApi>("../shell-api");

const dragHandlers = new Set<(e: DragDropEvent) => void>();
let statGate: Promise<void> | undefined;
const dialogAnswers: (string | string[] | null)[] = [];

export const fakeShell = {
  /** The next file dialog answers this (null: cancelled). */
  answerDialog(answer: string | string[] | null) {
    dialogAnswers.push(answer);
  },
  openDialog: vi.fn(async () => dialogAnswers.shift() ?? null),
  /** Sends a window drag event to every listener, positions in physical pixels. */
  drag(event: DragDropEvent) {
    for (const h of [...dragHandlers]) h(event);
  },
  dragListeners: () => dragHandlers.size,
  /** Sizes are not answered until the returned release is called. */
  holdStats(): () => void {
    let release = () => {};
    statGate = new Promise((r) => (release = r));
    return () => {
      statGate = undefined;
      release();
    };
  },
};

export const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
  if (command === "file_stat") {
    await statGate;
    const s = await stat(String(args.path));
    return { size: s.size, modifiedMs: Math.trunc(s.mtimeMs) };
  }
  throw `Command ${command} not found`;
});

export const dialog = { ...real.dialog, open: fakeShell.openDialog };

export const windows = {
  ...real.windows,
  getCurrentWindow: () => ({
    onDragDropEvent: async (handler: (e: DragDropEvent) => void) => {
      dragHandlers.add(handler);
      return () => void dragHandlers.delete(handler);
    },
  }),
};

export const convertFileSrc = (path: string) => `asset://${encodeURIComponent(path)}`;
export const { app, currentWindowLabel, Database, emit, fs, isAssetUrl, listen, shellCall } = real;
