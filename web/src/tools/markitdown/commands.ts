// The converter extension's native commands, one call each, and its progress event.
import { invoke, listen, type Unlisten } from "../../shell-api";

export interface MarkitdownStatus {
  available: boolean;
  source: string;
  version: string | null;
  installDir: string | null;
  binaryPath: string | null;
  canInstall: boolean;
  downloadUrl: string;
}

export const getMarkitdownStatus = () =>
  invoke<MarkitdownStatus>("get_markitdown_extension_status", {});
export const installMarkitdown = () => invoke<MarkitdownStatus>("install_markitdown_extension", {});
export const installMarkitdownFromPath = (path: string) =>
  invoke<MarkitdownStatus>("install_markitdown_extension_from_path", { path });
export const uninstallMarkitdown = () => invoke<null>("uninstall_markitdown_extension", {});

export const markitdownConvert = (inputPath: string, outputPath: string) =>
  invoke<{ outputPath: string }>("markitdown_convert", { inputPath, outputPath });

/** Passes each progress event on as (percent, message); the answer stops listening. */
export function listenMarkitdownProgress(
  onProgress: (percent: number, message: string) => void,
): Promise<Unlisten> {
  return listen<{ percent: number; message: string }>(
    "markitdown-extension-progress",
    ({ payload }) => onProgress(Number(payload.percent), String(payload.message ?? "")),
  );
}
