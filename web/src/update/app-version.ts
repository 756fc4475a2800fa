// The running program's version: the shell's, normalised, asked once; the page's own constant
// when the shell cannot tell.
import { app } from "../shell-api";
import { isValidVersion, normalizeVersion, PAGE_VERSION } from "./version";

let cached: Promise<string> | null = null;

export function currentAppVersion(): Promise<string> {
  cached ??= app.getVersion().then(
    (v) => (typeof v === "string" && isValidVersion(v) ? normalizeVersion(v) : PAGE_VERSION),
    () => PAGE_VERSION,
  );
  return cached;
}
