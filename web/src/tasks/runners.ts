// The runners of the main window, one per task kind. Each tool module adds its runners here; the
// boot registers them all on the queue once. Runner modules load their heavy libraries in their
// bodies, so this static import costs the first load little.
import { defaultDirDeps, outputNameSettings } from "../output";
import { resolveDefaultOutputDir } from "../output/default-dir";
import { settingsStore } from "../settings";
import { createShellCleanupRunner } from "../tools/cleanup/runner";
import { createImageRunners } from "../tools/image/runners";
import { markitdownConvert } from "../tools/markitdown/commands";
import { createMarkitdownRunner } from "../tools/markitdown/runner";
import { createOcrRunner } from "../tools/ocr/runner";
import { createOfficeRunners } from "../tools/office/runners";
import { createPdfMarkRunners } from "../tools/pdf/mark-runners";
import { createPdfRunners } from "../tools/pdf/runners";
import { createRenameRunner } from "../tools/rename/runner";
import { renameFile } from "../files";
import type { TaskKind } from "./kinds";
import type { TaskQueue, TaskRunner } from "./queue";

const ocrSettings = () => {
  const { language, minConfidence } = settingsStore.get().ocr;
  return { language, minConfidence };
};

export const TASK_RUNNERS: Partial<Record<TaskKind, TaskRunner>> = {
  ...createPdfRunners({
    outputNames: () => outputNameSettings(),
    defaultOutputDir: () => resolveDefaultOutputDir(defaultDirDeps),
    ocrSettings,
  }),
  ...createPdfMarkRunners({
    outputNames: () => outputNameSettings(),
    defaultOutputDir: () => resolveDefaultOutputDir(defaultDirDeps),
    dateFormat: () => settingsStore.get().output.dateFormat,
  }),
  "image.ocr": createOcrRunner(ocrSettings),
  ...createImageRunners(() => outputNameSettings()),
  ...createOfficeRunners(),
  "file.rename": createRenameRunner(renameFile),
  "doc.toMarkdown": createMarkitdownRunner(markitdownConvert),
  "image.cleanup": createShellCleanupRunner(() => {
    const { edgeBoost, preferGpu } = settingsStore.get().imageCleanup;
    return { edgeBoost: edgeBoost !== false, preferGpu: preferGpu !== false };
  }),
};

const registered = new WeakSet<TaskQueue>();

export function registerTaskRunners(
  queue: TaskQueue,
  runners: Partial<Record<string, TaskRunner>> = TASK_RUNNERS,
): void {
  if (registered.has(queue)) return;
  registered.add(queue);
  for (const [kind, runner] of Object.entries(runners))
    if (runner) queue.registerRunner(kind, runner);
}
