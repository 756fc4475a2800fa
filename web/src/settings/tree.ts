// Dotted paths over the settings tree. Trees are never changed in place: setting a path copies
// the objects along it.
type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);

// Stored keys come from a file; these would reach the prototype instead of the tree.
const FORBIDDEN = new Set(["__proto__", "prototype", "constructor"]);

export function splitPath(path: string): string[] | null {
  const parts = path.split(".");
  return parts.every((p) => p !== "" && !FORBIDDEN.has(p)) ? parts : null;
}

export function getPath(tree: unknown, path: string): unknown {
  let node: unknown = tree;
  for (const p of splitPath(path) ?? []) {
    if (!isObject(node) || !Object.prototype.hasOwnProperty.call(node, p)) return undefined;
    node = node[p];
  }
  return node;
}

/** A copy of `tree` with `path` set; missing or non-object steps become objects. */
export function withPath<T>(tree: T, path: string, value: unknown): T {
  const parts = splitPath(path);
  if (!parts) return tree;
  const step = (node: unknown, i: number): unknown => {
    const copy: Obj = isObject(node) ? { ...node } : {};
    copy[parts[i]] = i === parts.length - 1 ? value : step(copy[parts[i]], i + 1);
    return copy;
  };
  return step(tree, 0) as T;
}

export function deepCopy<T>(v: T): T {
  return structuredClone(v);
}
