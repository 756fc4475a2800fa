// The settings tree with every default. Stored as one row per dotted path.
import { defaultFolderWatch, type FolderWatchSettings } from "../folder-watch/watchers";

export type Theme = "dark" | "light" | "system";
export type Density = "compact" | "comfortable" | "spacious";
export type UiScale = "auto" | 100 | 125 | 150;

export interface AppSettings {
  appearance: {
    theme: Theme;
    density: Density;
    uiScale: UiScale;
    festiveDecor: boolean;
  };
  folderWatch: FolderWatchSettings;
  behavior: {
    showAiModules: boolean;
    searchShortcut: boolean;
    searchShortcutKey: string;
    globalSaveShortcutKey: string;
    inspectorPanelShortcut: boolean;
    inspectorPanelShortcutKey: string;
    autoReveal: boolean;
    autoOpen: boolean;
    confirmCancel: boolean;
    keepCompletedDays: number;
    closeAction: "minimize" | "exit";
    closeActionPrompted: boolean;
    launchAtLogin: boolean;
    taskConcurrency: number;
    pdfPagesViewMode: "list" | "preview";
    ocrImagesViewMode: "list" | "preview";
    mascotEnabled: boolean;
    mascotOnDesktop: boolean;
    mascotX: number;
    mascotY: number;
    mascotDesktopX: number;
    mascotDesktopY: number;
    mascotStyle: "sphere" | "bean";
    pdfPrintScale: "fit" | "100" | "90" | "75";
    pdfPrintIncludeCover: boolean;
    pdfPrintRememberSettings: boolean;
  };
  output: {
    defaultDir: string;
    mergeName: string;
    compressSuffix: string;
    formatSuffix: string;
    watermarkSuffix: string;
    ocrName: string;
    dateFormat: "ymd" | "ymd-hm";
  };
  watermark: { userPresets: unknown[] };
  imageCleanup: { userPresets: unknown[]; edgeBoost: boolean; preferGpu: boolean };
  ocr: { language: "zh"; minConfidence: number };
  update: {
    autoCheck: boolean;
    autoInstall: boolean;
    channel: "stable";
    skippedVersion: string;
    remindAfterAt: string;
    remindVersion: string;
    lastCheckedAt: string;
  };
  onboarding: { completed: boolean };
}

export const DEFAULT_MERGE_NAME = "合并-{date}{time}.pdf";
export const DEFAULT_OCR_NAME = "识别-{date}{time}.txt";
export const DEFAULT_COMPRESS_SUFFIX = "-压缩";
export const DEFAULT_WATERMARK_SUFFIX = "-水印";

/** A fresh tree of defaults (nothing shared with any earlier tree). */
export function defaultSettings(): AppSettings {
  return {
    appearance: { theme: "dark", density: "comfortable", uiScale: "auto", festiveDecor: true },
    folderWatch: defaultFolderWatch(),
    behavior: {
      showAiModules: false,
      searchShortcut: true,
      searchShortcutKey: "k",
      globalSaveShortcutKey: "s",
      inspectorPanelShortcut: true,
      inspectorPanelShortcutKey: "\\",
      autoReveal: false,
      autoOpen: false,
      confirmCancel: true,
      keepCompletedDays: 0,
      closeAction: "minimize",
      closeActionPrompted: false,
      launchAtLogin: false,
      taskConcurrency: 2,
      pdfPagesViewMode: "preview",
      ocrImagesViewMode: "preview",
      mascotEnabled: true,
      mascotOnDesktop: false,
      mascotX: -1,
      mascotY: -1,
      mascotDesktopX: -1,
      mascotDesktopY: -1,
      mascotStyle: "sphere",
      pdfPrintScale: "fit",
      pdfPrintIncludeCover: true,
      pdfPrintRememberSettings: true,
    },
    output: {
      defaultDir: "",
      mergeName: DEFAULT_MERGE_NAME,
      compressSuffix: DEFAULT_COMPRESS_SUFFIX,
      formatSuffix: "-转换",
      watermarkSuffix: DEFAULT_WATERMARK_SUFFIX,
      ocrName: DEFAULT_OCR_NAME,
      dateFormat: "ymd",
    },
    watermark: { userPresets: [] },
    imageCleanup: { userPresets: [], edgeBoost: true, preferGpu: true },
    ocr: { language: "zh", minConfidence: 0.6 },
    update: {
      autoCheck: true,
      autoInstall: false,
      channel: "stable",
      skippedVersion: "",
      remindAfterAt: "",
      remindVersion: "",
      lastCheckedAt: "",
    },
    onboarding: { completed: false },
  };
}
