// The page's recognition client: `ocr_images` with the settings' language and threshold, its
// progress heard only for this caller (the task id travels as `progressId`).
import { invoke, listen } from "../../shell-api";

export interface OcrResult {
  fileName: string;
  path: string;
  text: string;
  lines: string[];
  wordCount: number;
  success: boolean;
  error: string | null;
}

export interface OcrSettings {
  language: string;
  minConfidence: number;
}

export interface RecognizeOptions extends OcrSettings {
  /** Echoed by the core in every progress event; events with another id are someone else's. */
  progressId?: string;
  onProgress?: (percent: number, message: string) => void;
}

/** Engine percentages 2…95 read as 16…75 of the caller's own bar. */
export function ocrProgressPercent(percent: number): number {
  return 15 + Math.round((percent / 100) * 63);
}

interface ProgressEvent {
  percent: number;
  message: string;
  progressId?: string;
}

export async function recognizeImages(
  paths: string[],
  options: RecognizeOptions,
): Promise<OcrResult[]> {
  const { onProgress, progressId, language, minConfidence } = options;
  const unlisten = onProgress
    ? await listen<ProgressEvent>("ocr-progress", ({ payload }) => {
        if (progressId !== undefined && payload.progressId !== progressId) return;
        onProgress(ocrProgressPercent(payload.percent), payload.message);
      })
    : undefined;
  try {
    return await invoke<OcrResult[]>("ocr_images", {
      paths,
      language,
      minConfidence,
      ...(progressId !== undefined ? { progressId } : {}),
    });
  } finally {
    unlisten?.();
  }
}
