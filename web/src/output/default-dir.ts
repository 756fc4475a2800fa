// Where outputs go when the user has not picked a folder.
import { joinPath } from "./paths";

export interface DefaultDirDeps {
  /** `output.defaultDir` of the settings. */
  configuredDir: () => string;
  /** The shell's own default folder (`pdf_default_dir`). */
  nativeDefaultDir: () => Promise<string>;
}

/** The configured folder, else the shell's default; "" when that fails too. */
export async function resolveDefaultOutputDir(deps: DefaultDirDeps): Promise<string> {
  const configured = deps.configuredDir();
  if (configured) return configured;
  try {
    return (await deps.nativeDefaultDir()) || "";
  } catch {
    return "";
  }
}

/** The folder an automatic folder writes into: the default folder and the watcher's subfolder. */
export async function folderWatchOutputDir(
  deps: DefaultDirDeps,
  outputSubdir: string,
): Promise<string> {
  const base =
    deps.configuredDir().trim() ||
    (await resolveDefaultOutputDir({ ...deps, configuredDir: () => "" }));
  const sub = outputSubdir.trim();
  return sub && base ? joinPath(base, sub) : base;
}
