// The office engine extension: it installs only on Windows, so elsewhere the panel says so.
import { currentPlatform } from "../../workspace/home/platform";

export const OFFICE_EXTENSION_WINDOWS_ONLY = "目前仅 Windows 可用；Linux 版后续再支持。";

export const isWindowsPlatform = (platform = currentPlatform()) => platform.includes("Win");

export function OfficeExtensionPanel() {
  // This build has no Windows side: the installer would answer the same.
  return <p className="qb-office-line">{OFFICE_EXTENSION_WINDOWS_ONLY}</p>;
}
