// Record ids: a random UUID where the web view offers one, else 8 random base-36 characters.
export function randomId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  return randomBase36(8);
}

export function randomBase36(length: number): string {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  let out = "";
  // 252 is the largest multiple of 36 below 256: rejecting above it keeps the digits uniform.
  for (let i = 0; out.length < length; i++) {
    if (i === bytes.length) {
      globalThis.crypto.getRandomValues(bytes);
      i = 0;
    }
    if (bytes[i] < 252) out += (bytes[i] % 36).toString(36);
  }
  return out;
}
