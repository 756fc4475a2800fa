// The bridge's requests: the same POST in both back ends (the page's own `qb:` origin on the
// desktop, loopback HTTP in the browser shell used by the tests).
import { encodeArgs } from "./encode";
import { windowLabelOf } from "./window-label";

// The desktop shell's parcel channel: large byte blocks cross in shared memory, named by an id
// (the app scheme's body streams run at a few tens of MB/s). Absent: the plain requests serve.
type ParcelDone<T> = (result: T | null, error: string | null) => void;
interface Parcels {
  take(id: string, done: ParcelDone<ArrayBuffer>): void;
  put(bytes: Uint8Array, done: ParcelDone<string>): void;
}

const PARCEL_TYPE = "application/x-qb-parcel";
const PARCEL_MIN = 256 * 1024;

const g = globalThis as typeof globalThis & { __QB_WINDOW__?: string; __qbParcels?: Parcels };
const loc: Location | undefined = g.location;

/** The address of this page's origin; `qb:` origins are opaque, so build it from its parts. */
export const origin = loc ? `${loc.protocol}//${loc.host}` : "";
export const desktop = loc?.protocol === "qb:";

export const currentWindowLabel: string = windowLabelOf(loc?.search ?? "", g.__QB_WINDOW__);

function parcel<T>(start: (done: ParcelDone<T>) => void): Promise<T> {
  return new Promise((resolve, reject) =>
    start((result, error) => (error === null && result !== null ? resolve(result) : reject(error))),
  );
}

async function post(path: string, args: unknown): Promise<unknown> {
  let { contentType, body } = encodeArgs(args);
  const parcels = desktop ? g.__qbParcels : undefined;
  if (parcels && body instanceof Uint8Array && body.byteLength >= PARCEL_MIN) {
    const bytes = body;
    body = await parcel<string>((done) => parcels.put(bytes, done));
    contentType = PARCEL_TYPE;
  }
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
  const type = res.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) return res.arrayBuffer();
  if (type.startsWith(PARCEL_TYPE)) {
    const { parcel: id } = (await res.json()) as { parcel: string };
    if (!parcels) throw "no parcel channel";
    return parcel<ArrayBuffer>((done) => parcels.take(id, done));
  }
  const text = await res.text();
  return text === "" ? null : JSON.parse(text);
}

/**
 * Calls a native command. Resolves with its JSON answer (an ArrayBuffer for raw answers) and
 * rejects with the command's error text, a plain string.
 */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return post(`/__qb/invoke/${encodeURIComponent(command)}`, args) as Promise<T>;
}

/** Calls an operation of one of the shell's own facilities (windows, dialogs, database…). */
export function shellCall<T = unknown>(
  facility: string,
  op: string,
  args: unknown = {},
): Promise<T> {
  return post(`/__qb/shell/${facility}/${op}`, args) as Promise<T>;
}
