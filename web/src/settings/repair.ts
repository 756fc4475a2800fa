// Building the settings tree from stored rows: defaults, the rows laid over them, legacy names
// rewritten and invalid values repaired. Pure: the caller stores the values to write back.
import { folderWatchOverCap, intInRange, repairFolderWatch } from "../folder-watch/watchers";
import { isNewerVersion } from "../update/version";
import {
  type AppSettings,
  DEFAULT_COMPRESS_SUFFIX,
  DEFAULT_MERGE_NAME,
  DEFAULT_OCR_NAME,
  DEFAULT_WATERMARK_SUFFIX,
  defaultSettings,
} from "./defaults";
import { normalizeShortcutKey } from "./shortcut";
import { deepCopy, getPath, withPath } from "./tree";

export interface BuiltSettings {
  settings: AppSettings;
  /** Paths whose repaired value must replace the stored one, in the order found. */
  writeBack: [path: string, value: unknown][];
}

type Rule = (v: unknown) => unknown;
const bool =
  (fallback: boolean): Rule =>
  (v) =>
    typeof v === "boolean" ? v : fallback;
const oneOf =
  (values: readonly unknown[], fallback: unknown): Rule =>
  (v) =>
    values.includes(v) ? v : fallback;
const list: Rule = (v) => (Array.isArray(v) ? v : []);

const UI_SCALES: Record<string, 100 | 125 | 150> = { "100": 100, "125": 125, "150": 150 };

// In-memory repairs of single paths; the store does not write these back.
const RULES: [string, Rule][] = [
  ["appearance.theme", oneOf(["dark", "light", "system"], "dark")],
  ["appearance.density", oneOf(["compact", "comfortable", "spacious"], "comfortable")],
  ["appearance.uiScale", (v) => (v === "auto" ? v : (UI_SCALES[String(v)] ?? "auto"))],
  ["ocr.language", () => "zh"],
  ["behavior.inspectorPanelShortcut", bool(true)],
  ["behavior.launchAtLogin", bool(false)],
  ["behavior.taskConcurrency", (v) => intInRange(v, 1, 4, 2)],
  ["behavior.pdfPagesViewMode", oneOf(["list", "preview"], "preview")],
  ["behavior.ocrImagesViewMode", oneOf(["list", "preview"], "preview")],
  ["behavior.mascotEnabled", bool(true)],
  ["behavior.mascotOnDesktop", bool(false)],
  ["behavior.mascotStyle", (v) => (v === "bean" ? "bean" : "sphere")],
  ["behavior.pdfPrintScale", oneOf(["fit", "100", "90", "75"], "fit")],
  ["behavior.pdfPrintIncludeCover", bool(true)],
  ["behavior.pdfPrintRememberSettings", bool(true)],
  ["output.formatSuffix", (v) => (typeof v === "string" ? v : "-转换")],
  ["output.dateFormat", oneOf(["ymd", "ymd-hm"], "ymd")],
  ["watermark.userPresets", list],
  ["imageCleanup.userPresets", list],
  ["imageCleanup.edgeBoost", bool(true)],
  ["imageCleanup.preferGpu", bool(true)],
];

// Names older versions stored; each replacement is written back.
const LEGACY: [string, (v: unknown) => string | null][] = [
  [
    "output.mergeName",
    (v) =>
      v === "merged-{date}.pdf" || v === "merged-{date}{time}.pdf" ? DEFAULT_MERGE_NAME : null,
  ],
  [
    "output.ocrName",
    (v) => (v === "ocr-{date}.txt" || v === "ocr-{date}{time}.txt" ? DEFAULT_OCR_NAME : null),
  ],
  [
    "output.compressSuffix",
    (v) =>
      typeof v === "string" && /^\.?-?compress(ed)?$/i.test(v) ? DEFAULT_COMPRESS_SUFFIX : null,
  ],
  ["output.watermarkSuffix", (v) => (v === "-watermarked" ? DEFAULT_WATERMARK_SUFFIX : null)],
];

// Repaired and also written back: values the program no longer offers at all.
const WRITTEN_REPAIRS: [string, Rule][] = [
  ["update.channel", () => "stable"],
  ["behavior.closeAction", oneOf(["minimize", "exit"], "minimize")],
];

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function buildSettings(
  rows: Map<string, unknown> | null,
  runningVersion: string,
): BuiltSettings {
  const defaults = defaultSettings();
  let tree: AppSettings = deepCopy(defaults);
  const writeBack: [string, unknown][] = [];

  if (rows) {
    for (const [path, value] of rows) tree = withPath(tree, path, deepCopy(value));
    // A stored group that is not an object (written by hand or by a broken version) would
    // leave its paths unreachable: it falls back to its defaults.
    for (const group of Object.keys(defaults) as (keyof AppSettings)[]) {
      if (group !== "folderWatch" && !isObject(tree[group]))
        tree = { ...tree, [group]: defaults[group] };
    }
    // Someone who has settings but predates the onboarding flag has used the program before.
    if (rows.size > 0 && !rows.has("onboarding.completed"))
      tree = withPath(tree, "onboarding.completed", true);
  }

  const set = (path: string, value: unknown) => {
    tree = withPath(tree, path, value);
  };
  const repair = (path: string, rule: Rule, written: boolean) => {
    const before = getPath(tree, path);
    const after = rule(before);
    if (after === before) return;
    set(path, after);
    if (written) writeBack.push([path, after]);
  };

  for (const [path, rewrite] of LEGACY) {
    const replacement = rewrite(getPath(tree, path));
    if (replacement !== null) {
      set(path, replacement);
      writeBack.push([path, replacement]);
    }
  }

  for (const [path, rule] of RULES) repair(path, rule, false);

  const b = tree.behavior;
  const storedSave = rows?.has("behavior.globalSaveShortcutKey")
    ? b.globalSaveShortcutKey
    : undefined;
  const legacySave = (b as unknown as Record<string, unknown>).markdownSaveShortcutKey;
  set("behavior.searchShortcutKey", normalizeShortcutKey(b.searchShortcutKey, "k"));
  set(
    "behavior.globalSaveShortcutKey",
    normalizeShortcutKey(storedSave ?? legacySave ?? b.globalSaveShortcutKey, "s"),
  );
  const inspector = normalizeShortcutKey(b.inspectorPanelShortcutKey, "\\");
  set("behavior.inspectorPanelShortcutKey", inspector === "b" ? "\\" : inspector);

  for (const [x, y] of [
    ["behavior.mascotX", "behavior.mascotY"],
    ["behavior.mascotDesktopX", "behavior.mascotDesktopY"],
  ]) {
    if (!isNumber(getPath(tree, x)) || !isNumber(getPath(tree, y))) {
      set(x, -1);
      set(y, -1);
    }
  }

  const skipped = tree.update.skippedVersion;
  if (typeof skipped !== "string" || !isNewerVersion(skipped, runningVersion))
    set("update.skippedVersion", "");

  const folderWatch = repairFolderWatch(tree.folderWatch);
  // A list cut to the cap is stored cut, so the dropped watchers never come back.
  if (folderWatchOverCap(tree.folderWatch))
    writeBack.push(["folderWatch.watchers", folderWatch.watchers]);
  set("folderWatch", folderWatch);

  for (const [path, rule] of WRITTEN_REPAIRS) repair(path, rule, true);

  return { settings: tree, writeBack };
}
