// Output names bound to this window's settings and the shell.
import { useEffect, useRef } from "react";
import { settingsStore } from "../settings";
import { invoke } from "../shell-api";
import { resolveDefaultOutputDir as resolveWith, type DefaultDirDeps } from "./default-dir";
import type { OutputNameSettings } from "./predict";

export * from "./conflicts";
export * from "./paths";
export * from "./predict";
export { expandTemplate } from "./template";
export { folderWatchOutputDir } from "./default-dir";

/** A path exists when the shell can read its metadata. */
export function fileExists(path: string): Promise<boolean> {
  return invoke("file_stat", { path }).then(
    () => true,
    () => false,
  );
}

export const defaultDirDeps: DefaultDirDeps = {
  configuredDir: () => settingsStore.get().output.defaultDir,
  nativeDefaultDir: () => invoke<string>("pdf_default_dir"),
};

export function outputNameSettings(): OutputNameSettings {
  return settingsStore.get().output;
}

export function resolveDefaultOutputDir(): Promise<string> {
  return resolveWith(defaultDirDeps);
}

/** Resolves the default folder once when the page mounts; a page gone by then gets nothing. */
export function useInitDefaultOutputDir(onDir: (dir: string) => void): void {
  const callback = useRef(onDir);
  callback.current = onDir;
  useEffect(() => {
    let mounted = true;
    void resolveDefaultOutputDir().then((dir) => {
      if (mounted && dir) callback.current(dir);
    });
    return () => {
      mounted = false;
    };
  }, []);
}
