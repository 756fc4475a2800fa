// What the page asks about the program: its name, version and folders.
import { shellCall } from "./transport";

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  /** The application folder (database, records, extensions). */
  dataDir: string;
  cacheDir: string;
}

let info: Promise<AppInfo> | null = null;

/** Asked once per page; a failed ask is asked again next time. */
export function appInfo(): Promise<AppInfo> {
  if (!info) {
    const asking = shellCall<AppInfo>("app", "info");
    info = asking;
    asking.catch(() => {
      if (info === asking) info = null;
    });
  }
  return info;
}

export async function getVersion(): Promise<string> {
  return (await appInfo()).version;
}
