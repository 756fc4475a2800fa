// Lists of paths that arrive from outside (later launches, the start arguments) reach the
// workspace here: cleaned, with repeats from the two sources dropped, held until it listens.
import { invoke, listen } from "../shell-api";

export type PathsReceiver = (paths: string[]) => void;

export interface PathDelivery {
  deliver(paths: readonly unknown[]): void;
  bind(receiver: PathsReceiver): () => void;
}

// The start arguments and the event of the same launch may both carry one list.
const REPEAT_WINDOW_MS = 1500;

export function createPathDelivery(now: () => number = Date.now): PathDelivery {
  const receivers = new Set<PathsReceiver>();
  let last: { key: string; at: number } | undefined;
  let held: string[] | undefined;

  const hand = (paths: string[]) => {
    for (const r of [...receivers]) {
      try {
        r([...paths]);
      } catch (e) {
        console.error("[openFiles] 处理外部文件失败", e);
      }
    }
  };

  return {
    deliver(raw) {
      const paths = raw
        .filter((p): p is string => typeof p === "string")
        .map((p) => p.trim())
        .filter((p) => p !== "");
      if (paths.length === 0) return;
      const key = paths.join("\0");
      const at = now();
      if (last && last.key === key && at - last.at <= REPEAT_WINDOW_MS) return;
      last = { key, at };
      if (receivers.size === 0) held = paths;
      else hand(paths);
    },
    bind(receiver) {
      receivers.add(receiver);
      if (held) {
        const paths = held;
        held = undefined;
        queueMicrotask(() => {
          // A receiver gone meanwhile (a remount) leaves the list for the next one.
          if (receivers.size === 0) held ??= paths;
          else hand(paths);
        });
      }
      return () => {
        receivers.delete(receiver);
      };
    },
  };
}

const outside = createPathDelivery();

export const deliverOutsidePaths = (paths: readonly unknown[]): void => outside.deliver(paths);

/** Registers the one receiver of outside paths; a list held meanwhile follows in a microtask. */
export const bindOpenPathsReceiver = (receiver: PathsReceiver): (() => void) =>
  outside.bind(receiver);

export interface OutsideFileSources {
  listen: typeof listen;
  invoke: typeof invoke;
}

/**
 * Listens for "app-open-files" and, once listening, asks for the start arguments once; both
 * lists go to the delivery. Answers the removal of the listener.
 */
export function startOutsideFileDelivery(
  sources: OutsideFileSources = { listen, invoke },
  delivery: PathDelivery = outside,
): () => void {
  let stopped = false;
  let unlisten: (() => void) | undefined;
  const take = (payload: unknown) => {
    if (!stopped && Array.isArray(payload)) delivery.deliver(payload);
  };
  sources
    .listen<unknown>("app-open-files", (e) => take(e.payload))
    .then((u) => {
      if (stopped) return u();
      unlisten = u;
      return sources.invoke<unknown>("get_cli_open_paths").then(take);
    })
    .catch(() => {});
  return () => {
    stopped = true;
    unlisten?.();
  };
}
