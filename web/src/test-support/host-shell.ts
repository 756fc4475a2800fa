// The page's shell API over a real quillbox-web, for Node tests of page modules that call native
// commands: `vi.mock("<path>/shell-api", () => import("<path>/test-support/host-shell"))`, then
// `await bindHostShell()` in `beforeAll` and `releaseHostShell()` in `afterAll`.
import { startShellHost, type ShellHost } from "./shell-host";

let host: ShellHost | null = null;

function bound(): ShellHost {
  if (!host) throw new Error("host-shell: call bindHostShell() first");
  return host;
}

export async function bindHostShell(): Promise<ShellHost> {
  host ??= await startShellHost();
  return host;
}

export async function releaseHostShell(): Promise<void> {
  const h = host;
  host = null;
  await h?.stop();
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}) {
  return bound().invoke(command, args) as Promise<T>;
}

export function shellCall<T = unknown>(facility: string, op: string, args: unknown = {}) {
  return bound().call(facility, op, args) as Promise<T>;
}

export async function listen<T = unknown>(
  event: string,
  handler: (e: { event: string; payload: T }) => void,
): Promise<() => void> {
  return bound().listen(event, (payload) => handler({ event, payload: payload as T }));
}

export const fs = {
  readTextFile: (path: string) => shellCall<string>("fs", "readTextFile", { path }),
  mkdir: (path: string, options: { recursive?: boolean } = {}) =>
    shellCall("fs", "mkdir", { path, recursive: options.recursive ?? false }),
  exists: (path: string) => shellCall<boolean>("fs", "exists", { path }),
  remove: (paths: string | string[]) =>
    shellCall("fs", "remove", { paths: typeof paths === "string" ? [paths] : paths }),
};

export const convertFileSrc = (path: string) => `asset://${encodeURIComponent(path)}`;
