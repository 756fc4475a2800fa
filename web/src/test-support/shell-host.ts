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
  /** A connection of the SQL facility as seen by `window`. */
  sql(connection: string, window?: string): Promise<SqlDb>;
  stop(): Promise<void>;
}

export async function startShellHost(): Promise<ShellHost> {
  const shell = await startShell([], { hooks: false });
  // Sign in the way a browser does: the token address answers with the session cookie.
  const signIn = await fetch(shell.url, { redirect: "manual" });
  const cookie = (signIn.headers.get("set-cookie") ?? "").split(";")[0];
  if (!cookie) {
    await shell.stop();
    throw new Error(`no session from quillbox-web (${signIn.status})`);
  }

  const post = async (path: string, args: unknown, window = "main") => {
    const { contentType, body } = encodeArgs(args ?? {});
    const res = await fetch(`${shell.origin}${path}`, {
      method: "POST",
      headers: {
        "Content-Type": contentType,
        Cookie: cookie,
        Origin: shell.origin,
        "X-QB-Window": window,
      },
      body,
    });
    if (!res.ok) throw await res.text();
    if ((res.headers.get("Content-Type") ?? "").startsWith("application/octet-stream"))
      return res.arrayBuffer();
    const text = await res.text();
    return text === "" ? null : JSON.parse(text);
  };

  const call = (facility: string, op: string, args: unknown, window = "main") =>
    post(`/__qb/shell/${facility}/${op}`, args, window);

  return {
    dataDir: shell.dataDir,
    call,
    invoke: (command, args = {}) => post(`/__qb/invoke/${encodeURIComponent(command)}`, args),
    sql: (connection, window = "main") =>
      loadShellDb((op, args) => call("sql", op, args, window), connection),
    stop: () => shell.stop(),
  };
}
