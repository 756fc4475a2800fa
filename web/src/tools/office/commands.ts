// The office tools' native commands, one call each. The spreadsheet calls can carry a caller's
// progress: the task id travels as `progressId` and only events echoing it are heard, so two
// spreadsheet tasks running at once never show each other's progress.
import { invoke, listen } from "../../shell-api";

export interface ExcelToCsvItem {
  inputPath: string;
  outputPath: string;
}

export interface ExcelToCsvResult {
  inputPath: string;
  outputPath: string;
  outputPaths: string[];
  before: number;
  after: number;
  success: boolean;
  error: string | null;
  sheetNames: string[];
}

export interface ExcelMergeRequest {
  inputPaths: string[];
  outputPath: string;
}

export interface ExcelMergeResult {
  outputPath: string;
  sheetCount: number;
  before: number;
  after: number;
}

export interface ExcelSplitItem {
  inputPath: string;
  outputDir: string;
}

export interface ExcelSplitFileResult {
  inputPath: string;
  outputPaths: string[];
  success: boolean;
  error: string | null;
}

export interface OfficeConvertResult {
  inputPath: string;
  outputPath: string;
  beforeBytes: number;
  afterBytes: number;
}

export interface OfficeEngineStatus {
  available: boolean;
}

/** A caller's progress: its id, echoed by the core, and where the mapped percentages go. */
export interface SheetProgress {
  id: string;
  report: (percent: number, message: string) => void;
}

export const SHEET_FINISHING_TEXT = "收尾中…";
export const SHEET_FINISHING_PERCENT = 96;

/** The command's 0…100 as 5…95 of the task's bar, leaving room for the runner's own steps. */
export function sheetProgressPercent(percent: number): number {
  return Math.min(95, 5 + Math.round((percent / 100) * 90));
}

interface ProgressPayload {
  percent: number;
  message: string;
  progressId?: string;
}

async function withSheetProgress<T>(
  event: string,
  command: string,
  args: Record<string, unknown>,
  progress: SheetProgress | undefined,
): Promise<T> {
  if (!progress) return invoke<T>(command, args);
  const unlisten = await listen<ProgressPayload>(event, ({ payload }) => {
    if (payload.progressId !== progress.id) return;
    progress.report(sheetProgressPercent(payload.percent), payload.message);
  });
  try {
    return await invoke<T>(command, { ...args, progressId: progress.id });
  } finally {
    unlisten();
    progress.report(SHEET_FINISHING_PERCENT, SHEET_FINISHING_TEXT);
  }
}

export const excelToCsv = (items: ExcelToCsvItem[], progress?: SheetProgress) =>
  withSheetProgress<ExcelToCsvResult[]>(
    "excel-to-csv-progress",
    "excel_to_csv_cmd",
    { items },
    progress,
  );

export const excelMerge = (req: ExcelMergeRequest, progress?: SheetProgress) =>
  withSheetProgress<ExcelMergeResult>("excel-merge-progress", "excel_merge_cmd", { req }, progress);

export const excelSplit = (items: ExcelSplitItem[], progress?: SheetProgress) =>
  withSheetProgress<ExcelSplitFileResult[]>(
    "excel-split-progress",
    "excel_split_cmd",
    { items },
    progress,
  );

export const officeToPdf = (inputPath: string, outputDir: string) =>
  invoke<OfficeConvertResult>("office_to_pdf", { inputPath, outputDir });

export const pdfToDocx = (inputPath: string, outputDir: string) =>
  invoke<OfficeConvertResult>("pdf_to_docx", { inputPath, outputDir });

export const officeEngineAvailable = () => invoke<OfficeEngineStatus>("office_engine_available");

export const getOfficeExtensionStatus = () => invoke<unknown>("get_office_extension_status");

export const writeTextDocx = (path: string, text: string) =>
  invoke<null>("write_text_docx", { path, text });

export const docxMeaningfulChars = (path: string) =>
  invoke<number>("docx_meaningful_chars", { path });

export const statSize = (path: string) =>
  invoke<{ size: number }>("file_stat", { path }).then((s) => s.size);
