// The bridge's request bodies. Arguments travel as JSON; byte arguments (a Uint8Array or an
// ArrayBuffer anywhere in them) leave the JSON as {"$qbBin": N} and follow it as raw blobs, so a
// 100 MB file is not turned into 400 MB of digits.

export const BINARY_ARGS_TYPE = "application/x-qb-args";

export interface EncodedArgs {
  contentType: string;
  body: string | Uint8Array<ArrayBuffer>;
}

function asBytes(v: unknown): Uint8Array | null {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  return null;
}

// Layout of the binary form: u32 JSON length, u32 blob count, one u64 length per blob (all
// little-endian), the JSON text, then the blobs in order.
export function encodeArgs(args: unknown): EncodedArgs {
  const blobs: Uint8Array[] = [];
  const json = JSON.stringify(args ?? {}, (_key, value: unknown) => {
    const bytes = asBytes(value);
    if (!bytes) return value;
    blobs.push(bytes);
    return { $qbBin: blobs.length - 1 };
  });
  if (blobs.length === 0) return { contentType: "application/json", body: json };

  const text = new TextEncoder().encode(json);
  const header = new DataView(new ArrayBuffer(8 + 8 * blobs.length));
  header.setUint32(0, text.byteLength, true);
  header.setUint32(4, blobs.length, true);
  blobs.forEach((b, i) => header.setBigUint64(8 + 8 * i, BigInt(b.byteLength), true));
  // One buffer rather than a Blob: WebKitGTK cannot hand a Blob body to the app's own scheme.
  const size = header.byteLength + text.byteLength + blobs.reduce((n, b) => n + b.byteLength, 0);
  const body = new Uint8Array(size);
  body.set(new Uint8Array(header.buffer), 0);
  body.set(text, header.byteLength);
  let at = header.byteLength + text.byteLength;
  for (const b of blobs) {
    body.set(b, at);
    at += b.byteLength;
  }
  return { contentType: BINARY_ARGS_TYPE, body };
}
