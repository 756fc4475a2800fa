// Path helpers of the page. Paths are plain texts and either separator is understood, because
// paths arrive from the shell, from drops and from stored rows alike.

const isSep = (c: string) => c === "/" || c === "\\";

function trimTrailingSeparators(path: string): string {
  let end = path.length;
  while (end > 0 && isSep(path[end - 1])) end--;
  return path.slice(0, end);
}

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/** The folder and the name with one separator between them: a backslash when the folder uses them. */
export function joinPath(folder: string, name: string): string {
  const sep = folder.includes("\\") ? "\\" : "/";
  return trimTrailingSeparators(folder) + sep + name;
}

/** The text after the last "/" or "\". */
export function baseName(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/** The base name; the whole path when nothing follows its last separator. */
export function fileName(path: string): string {
  return baseName(path) || path;
}

/** The text before the last "/" or "\"; empty when there is none. */
export function parentDir(path: string): string {
  const i = lastSeparator(path);
  return i < 0 ? "" : path.slice(0, i);
}

/** The file name before its last dot, unless that dot starts the name (".bashrc"). */
export function stem(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The path cut before its last separator; the path itself when none lies after its first character. */
export function parentFolder(path: string): string {
  const trimmed = trimTrailingSeparators(path);
  const sep = lastSeparator(trimmed);
  return sep > 0 ? trimmed.slice(0, sep) : path;
}

/**
 * The lower-cased text after the last dot of the file name. Only the name counts, so a dotted
 * folder ("/home/u/v1.2/README") gives no extension; a leading dot starts none either.
 */
export function extension(path: string): string {
  const name = fileName(path);
  const s = stem(name);
  return s.length < name.length ? name.slice(s.length + 1).toLowerCase() : "";
}

/** The file name's extension with its dot, in the name's own case ("" without one). */
export function dottedExtension(path: string): string {
  const name = fileName(path);
  return name.slice(stem(name).length);
}
