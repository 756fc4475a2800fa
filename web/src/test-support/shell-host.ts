// The real shell for page-logic tests: quillbox-web in a temporary home, its facilities called
// over loopback HTTP exactly as the page calls them. Node only.
import { startShell } from "../../../e2e/support/shell.mjs";
import { encodeArgs } from "../shell-api/encode";
import type { SqlDb } from "../db/sql";
import { loadShellDb } from "./shell-sql";

export interface ShellHost {
  /** The application folder, where "sqlite:NAME" files live. */
  dataDir: string;
  call(facility: string, op: string, args: unknown, window?: string): Promise<unknown>;
  /**
   * A native command, as the page's `invoke` sends it (byte arguments as blobs); rejects with the
   * command's error text. A raw answer (`pdf_read`) comes as an ArrayBuffer.
   */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Listens to the core's events as the page does (one event stream); resolves once it is open. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** A connection of the SQL facility as seen by `window`. */
  sql(connection: string, window?: string): Promise<SqlDb>;
  stop(): Promise<void>;
}

export async function startShellHost(): Promise<ShellHost> {
  const shell = await startShell([], { hooks: false });
  // Sign in the way a browser does: the token address answers with the session cookie.
  // On a loaded machine the first request to a just-started server can stall: ask again.
  let signIn: Response | undefined;
  for (let attempt = 0; !signIn && attempt < 5; attempt++) {
    signIn = await fetch(shell.url, {
      redirect: "manual",
      signal: AbortSignal.timeout(10_000),
    }).catch(() => undefined);
  }
  if (!signIn) {
    await shell.stop();
    throw new Error(`quillbox-web does not answer: ${shell.output()}`);
  }
  const cookie = (signIn.headers.get("set-cookie") ?? "").split(";")[0];
  if (!cookie) {
    await shell.stop();
    throw new Error(`no session from quillbox-web (${signIn.status})`);
  }

  const post = async (path: string, args: unknown, window = "main") => {
    const { contentType, body } = encodeArgs(args ?? {});
    const send = () =>
      fetch(`${shell.origin}${path}`, {
        method: "POST",
        headers: {
          "Content-Type": contentType,
          Cookie: cookie,
          Origin: shell.origin,
          "X-QB-Window": window,
        },
        body,
      });
    // A kept-alive connection the server closed as it was reused (a loaded machine's timers
    // drift past the keep-alive limit) fails before any answer: send once more.
    const res = await send().catch((e: unknown) => {
      if ((e as { cause?: { code?: string } }).cause?.code !== "UND_ERR_SOCKET") throw e;
      return send();
    });
    if (!res.ok) throw await res.text();
    if ((res.headers.get("Content-Type") ?? "").startsWith("application/octet-stream"))
      return res.arrayBuffer();
    const text = await res.text();
    return text === "" ? null : JSON.parse(text);
  };

  const call = (facility: string, op: string, args: unknown, window = "main") =>
    post(`/__qb/shell/${facility}/${op}`, args, window);

  // One event stream, opened on the first listener, as the page's shell API does.
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const controller = new AbortController();
  let stream: Promise<void> | null = null;
  const openStream = () =>
    (stream ??= (async () => {
      const res = await fetch(`${shell.origin}/__qb/events?window=main`, {
        headers: { Cookie: cookie, Origin: shell.origin },
        signal: controller.signal,
      });
      if (!res.ok || !res.body) throw new Error(`event stream: ${res.status}`);
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffered = "";
      void (async () => {
        try {
          for (;;) {
            const { done, value } = await reader.read();
            if (done) return;
            buffered += decoder.decode(value, { stream: true });
            let end;
            while ((end = buffered.indexOf("\n\n")) >= 0) {
              const message = buffered.slice(0, end);
              buffered = buffered.slice(end + 2);
              const data = message
                .split("\n")
                .filter((l) => l.startsWith("data:"))
                .map((l) => l.slice(5).trimStart())
                .join("\n");
              if (!data) continue;
              for (const [name, payload] of JSON.parse(data) as [string, unknown][])
                for (const h of [...(handlers.get(name) ?? [])]) h(payload);
            }
          }
        } catch {
          // The stream ends with the shell.
        }
      })();
    })());

  return {
    dataDir: shell.dataDir,
    listen: async (event, handler) => {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      await openStream();
      return () => void handlers.get(event)?.delete(handler);
    },
    call,
    invoke: (command, args = {}) => post(`/__qb/invoke/${encodeURIComponent(command)}`, args),
    sql: (connection, window = "main") =>
      loadShellDb((op, args) => call("sql", op, args, window), connection),
    stop: () => {
      controller.abort();
      return shell.stop();
    },
  };
}
