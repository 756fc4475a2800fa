// Types of shell.mjs for the page's TypeScript tests.
import type { ChildProcess } from "node:child_process";

export const buildDir: string;
export function tempDir(prefix?: string): string;

export interface Shell {
  url: string;
  origin: string;
  host: string;
  dir: string;
  dataDir: string;
  proc: ChildProcess;
  exited: Promise<number | null>;
  output(): string;
  stop(options?: { keep?: boolean }): Promise<void>;
}

export function startShell(
  args?: string[],
  options?: { hooks?: boolean; dir?: string; onboarded?: boolean; env?: Record<string, string> },
): Promise<Shell>;
