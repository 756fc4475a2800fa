// The output folder and name a pending workflow gives the tool it opens.
import { joinPath } from "./paths";
import { expandTemplate, type DateFormat } from "./template";

export interface WorkflowOutputPreset {
  outputSubdir: string;
  outputNameTemplate?: string;
}

type PresetSource = () => WorkflowOutputPreset | undefined;

let presetSource: PresetSource = () => undefined;

/** Called by the workflows module: how to read the pending workflow's preset, if any. */
export function setPendingWorkflowPresetSource(source: PresetSource): void {
  presetSource = source;
}

/** The preset of the pending workflow; undefined while no workflow is pending. */
export function pendingWorkflowPreset(): WorkflowOutputPreset | undefined {
  return presetSource();
}

export interface PresetOutput {
  outputDir: string;
  outputName?: string;
}

/**
 * The preset's subfolder under `folder`. Without a folder the subfolder has nothing to hang
 * from: it would land at the root of the disk, so the folder stays empty and the page asks.
 */
export function presetFolder(folder: string, preset: WorkflowOutputPreset): string {
  const sub = preset.outputSubdir.trim();
  return folder && sub ? joinPath(folder, sub) : folder;
}

/** The folder and, with a name template, the name a preset gives under `folder`. */
export function presetOutput(
  folder: string,
  preset: WorkflowOutputPreset,
  dateFormat: DateFormat | string,
  now?: Date,
): PresetOutput {
  const out: PresetOutput = { outputDir: presetFolder(folder, preset) };
  if (preset.outputNameTemplate) {
    out.outputName = expandTemplate(preset.outputNameTemplate, { dateFormat, now });
  }
  return out;
}

/** What the pending workflow gives under `folder`; undefined while none is pending. */
export function applyPendingPreset(
  folder: string,
  dateFormat: DateFormat | string,
  now?: Date,
): PresetOutput | undefined {
  const preset = presetSource();
  return preset && presetOutput(folder, preset, dateFormat, now);
}

/**
 * The path a save dialog offers first: the name in the default folder, or in the folder the
 * pending workflow gives; the bare name when no folder resolves.
 */
export async function saveDialogPathWith(
  defaultDir: () => Promise<string>,
  name: string,
): Promise<string> {
  const dir = await defaultDir();
  const preset = presetSource();
  const folder = preset ? presetFolder(dir, preset) : dir;
  return folder ? joinPath(folder, name) : name;
}
