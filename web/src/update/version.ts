// Version texts: "v1.19.0", "2.0", "1.2.3-beta.1". Compared by their numbers only, over at least
// three places, so 1.2 equals 1.2.0 and 1.2.0-beta equals 1.2.0.
export const PAGE_VERSION = "1.19.0";

const VALID = /^\d+(\.\d+){0,3}([-+][A-Za-z0-9_.-]+)?$/;

export function normalizeVersion(v: string): string {
  return v.trim().replace(/^[vV]/, "");
}

export function isValidVersion(v: string): boolean {
  return VALID.test(normalizeVersion(v));
}

function numbers(v: string): number[] {
  const core = normalizeVersion(v).split(/[-+]/, 1)[0];
  return core.split(".").map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
}

export function compareVersions(a: string, b: string): number {
  const x = numbers(a);
  const y = numbers(b);
  const places = Math.max(3, x.length, y.length);
  for (let i = 0; i < places; i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export function isOlderVersion(a: string, b: string): boolean {
  return isValidVersion(a) && isValidVersion(b) && compareVersions(a, b) < 0;
}

export function isNewerVersion(a: string, b: string): boolean {
  return a.trim() !== "" && isValidVersion(a) && isValidVersion(b) && compareVersions(a, b) > 0;
}
