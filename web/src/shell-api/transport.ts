// The bridge's requests: the same POST in both back ends (the page's own `qb:` origin on the
// desktop, loopback HTTP in the browser shell used by the tests).
import { encodeArgs } from "./encode";
import { windowLabelOf } from "./window-label";

const g = globalThis as typeof globalThis & { __QB_WINDOW__?: string };
const loc: Location | undefined = g.location;

/** The address of this page's origin; `qb:` origins are opaque, so build it from its parts. */
export const origin = loc ? `${loc.protocol}//${loc.host}` : "";
export const desktop = loc?.protocol === "qb:";

export const currentWindowLabel: string = windowLabelOf(loc?.search ?? "", g.__QB_WINDOW__);

async function post(path: string, args: unknown): Promise<unknown> {
  const { contentType, body } = encodeArgs(args);
  let res: Response;
  try {
    res = await fetch(`${origin}${path}`, {
      method: "POST",
      headers: { "Content-Type": contentType, "X-QB-Window": currentWindowLabel },
      body,
      credentials: "same-origin",
      cache: "no-store",
    });
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  if (!res.ok) throw await res.text();
  if ((res.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
    return res.arrayBuffer();
  }
  const text = await res.text();
  return text === "" ? null : JSON.parse(text);
}

/**
 * Calls a native command. Resolves with its JSON answer (an ArrayBuffer for raw answers) and
 * rejects with the command's error text, a plain string.
 */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return post(`/__qb/invoke/${encodeURIComponent(command)}`, args) as Promise<T>;
}

/** Calls an operation of one of the shell's own facilities (windows, dialogs, database…). */
export function shellCall<T = unknown>(facility: string, op: string, args: unknown = {}): Promise<T> {
  return post(`/__qb/shell/${facility}/${op}`, args) as Promise<T>;
}
