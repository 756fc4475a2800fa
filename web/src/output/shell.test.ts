// Output names against the real shell: existence through `file_stat`, the default folder
// through `pdf_default_dir`.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { checkOutputConflicts, freeName, type ConflictDialogs } from "./conflicts";
import type { TaskSpec } from "./predict";
import { saveDialogPathWith, setPendingWorkflowPresetSource } from "./workflow-preset";

let host: ShellHost;
let dir: string;
const p = (name: string) => join(dir, name);
const exists = (path: string) =>
  host.invoke("file_stat", { path }).then(
    () => true,
    () => false,
  );
const settings = { compressSuffix: "-压缩", formatSuffix: "-转换", watermarkSuffix: "-水印" };

beforeAll(async () => {
  host = await startShellHost();
  dir = mkdtempSync(join(tmpdir(), "qb-output-shell-"));
  for (const n of ["a-压缩.pdf", "a-压缩-2.pdf", "b-压缩.pdf", "c-压缩.pdf", "d-压缩.pdf"]) {
    writeFileSync(p(n), "x");
  }
  mkdirSync(p("folder-压缩.pdf"));
});
afterAll(async () => {
  await host?.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe("conflicts through file_stat", () => {
  const compress = (...stems: string[]): TaskSpec[] =>
    stems.map((s) => ({
      kind: "pdf.compress",
      inputs: [`/in/${s}.pdf`],
      params: { outputDir: dir },
    }));

  it("find the next free name past an existing -2", async () => {
    expect(await freeName(p("a-压缩.pdf"), exists)).toBe(p("a-压缩-3.pdf"));
    expect(await freeName(p("missing/x.pdf"), exists)).toBe(p("missing/x.pdf"));
  });

  it("ask about the existing results; suffixing renames them, cancelling queues nothing", async () => {
    const asked: string[] = [];
    const dialogs = (answer: "suffix" | "other"): ConflictDialogs => ({
      askConflict: async (title, message) => (asked.push(title, message), answer),
      confirmOverwrite: async (title) => (asked.push(title), false),
    });
    const tasks = compress("a", "b", "c", "d", "e", "folder");
    const suffixed = await checkOutputConflicts(tasks, dialogs("suffix"), { settings, exists });
    expect(asked[0]).toBe("结果文件已存在");
    // A folder of that name is in the way as much as a file.
    expect(asked[1]).toContain("\n…等5 个\n");
    expect(suffixed!.map((t) => t.params.outputPath)).toEqual([
      p("a-压缩-3.pdf"),
      p("b-压缩-2.pdf"),
      p("c-压缩-2.pdf"),
      p("d-压缩-2.pdf"),
      undefined,
      p("folder-压缩-2.pdf"),
    ]);
    asked.length = 0;
    expect(await checkOutputConflicts(tasks, dialogs("other"), { settings, exists })).toBeNull();
    expect(asked).toEqual(["结果文件已存在", asked[1], "覆盖确认"]);
  });
});

describe("save dialog path from the shell's default folder", () => {
  afterAll(() => setPendingWorkflowPresetSource(() => undefined));
  const nativeDir = () => host.invoke("pdf_default_dir") as Promise<string>;

  it("joins the name, under the pending workflow's subfolder when there is one", async () => {
    const base = await nativeDir();
    expect(base).toMatch(/\/砚帆$/);
    expect(await saveDialogPathWith(nativeDir, "合并.pdf")).toBe(`${base}/合并.pdf`);
    setPendingWorkflowPresetSource(() => ({ outputSubdir: "合同归档" }));
    expect(await saveDialogPathWith(nativeDir, "合并.pdf")).toBe(`${base}/合同归档/合并.pdf`);
  });
});
