// The only code that knows the bridge. One API over two transports: the desktop shell (the page
// on its own `qb:` scheme, events pushed into the page) and the browser shell used by the tests
// (the page over loopback HTTP, events over one Server-Sent Events stream).
import * as app from "./app";
import { autostart, shortcut, tray } from "./desktop";
import * as dialog from "./dialog";
import * as fs from "./fs";
import { Database } from "./sql";
import { currentWindowLabel, desktop, invoke, origin, shellCall } from "./transport";
// Window helpers need `listen` from here: a namespace import keeps the cycle harmless.
import * as windows from "./window";

export { currentWindowLabel, invoke, shellCall };
export { app, autostart, Database, dialog, fs, shortcut, tray, windows };
export type { QueryResult } from "./sql";

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}
export type EventHandler<T = unknown> = (event: ShellEvent<T>) => void;
export type Unlisten = () => void;

interface QbGlobal {
  dispatch(name: string, payload: unknown): void;
  dispatchAll(batch: [string, unknown][]): void;
  api?: unknown;
}

const g = globalThis as typeof globalThis & { __qb?: QbGlobal };

const handlers = new Map<string, Set<EventHandler>>();

function dispatch(name: string, payload: unknown): void {
  const set = handlers.get(name);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h({ event: name, payload });
    } catch (e) {
      console.error(`[shell-api] listener of ${name} failed`, e);
    }
  }
}

g.__qb = {
  dispatch,
  dispatchAll(batch) {
    for (const [name, payload] of batch) dispatch(name, payload);
  },
};

// Browser shell: one event stream per page, open before the first listener counts as listening.
let stream: Promise<void> | null = null;
function openStream(): Promise<void> {
  if (desktop || stream) return stream ?? Promise.resolve();
  stream = new Promise<void>((resolve) => {
    const source = new EventSource(
      `${origin}/__qb/events?window=${encodeURIComponent(currentWindowLabel)}`,
      { withCredentials: true },
    );
    source.onopen = () => resolve();
    source.onmessage = (m) => {
      const batch = JSON.parse(m.data) as [string, unknown][];
      for (const [name, payload] of batch) dispatch(name, payload);
    };
  });
  return stream;
}

/** Listens to an event of the core or of another window; resolves with the removal. */
export async function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
): Promise<Unlisten> {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const h = handler as EventHandler;
  set.add(h);
  await openStream();
  return () => {
    handlers.get(event)?.delete(h);
  };
}

/** Sends an event to every listener of every app window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await shellCall("event", "emit", { event, payload: payload ?? null });
}

const ASSET_PREFIX = "/__qb/asset/";

/** The address under which the page can load a local file (image elements, pdf.js, canvases). */
export function convertFileSrc(path: string): string {
  return `${origin}${ASSET_PREFIX}${encodeURIComponent(path)}`;
}

export function isAssetUrl(url: string): boolean {
  return url.startsWith(`${origin}${ASSET_PREFIX}`);
}

// Scripted checks (the end-to-end suites) reach the same API without importing the bundle.
g.__qb.api = {
  invoke,
  listen,
  emit,
  shellCall,
  convertFileSrc,
  isAssetUrl,
  currentWindowLabel,
  Database,
  fs,
  app,
  dialog,
  windows,
  tray,
  shortcut,
  autostart,
};
