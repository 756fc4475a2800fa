// Stored JSON never fails a read: text that does not parse, or parses to the wrong shape, reads
// as the caller's fallback.
export function parseList(text: unknown): unknown[] {
  const v = parseOr(text, null);
  return Array.isArray(v) ? v : [];
}

export function parseObject(text: unknown): Record<string, unknown> {
  const v = parseOr(text, null);
  return v !== null && typeof v === "object" && !Array.isArray(v)
    ? (v as Record<string, unknown>)
    : {};
}

export function parseOr<T>(text: unknown, fallback: T): unknown {
  if (typeof text !== "string") return fallback;
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}
