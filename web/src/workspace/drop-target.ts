// The paths a window drop carries.

/** A drop payload's paths: a list of texts, or an object whose `paths` is one. */
export function droppedPaths(payload: unknown): string[] {
  const list = Array.isArray(payload)
    ? payload
    : payload !== null &&
        typeof payload === "object" &&
        Array.isArray((payload as { paths?: unknown }).paths)
      ? (payload as { paths: unknown[] }).paths
      : [];
  return list.filter((p): p is string => typeof p === "string");
}
