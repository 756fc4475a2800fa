// A finished task's result in one line, from the fields its runner merged into the parameters.
import { formatSize } from "../kit/uploader/size";
import type { TaskRecord } from "../tasks";
import { imageCompressResultText } from "./image/summary";
import { extractSummary } from "./pdf/extract-text";
import { mergeSummary, pdfCompressResultText } from "./pdf/results";

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Undefined when the kind reports nothing beyond its title. */
export function resultSummary(task: Pick<TaskRecord, "kind" | "params">): string | undefined {
  const p = task.params ?? {};
  switch (task.kind) {
    case "pdf.compress":
      if (!isNumber(p.compressBefore) || !isNumber(p.compressAfter)) return undefined;
      return pdfCompressResultText(
        p.compressBefore,
        p.compressAfter,
        p.compressLevel === "strong" ? "strong" : "standard",
      );
    case "image.compress":
      if (!isNumber(p.compressBefore) || !isNumber(p.compressAfter)) return undefined;
      return imageCompressResultText(p.compressBefore, p.compressAfter, p.compressLevel);
    case "pdf.extract":
      if (!isNumber(p.extractPageCount) || p.extractPageCount <= 0) return undefined;
      return extractSummary(
        p.extractPageCount,
        Number(p.extractEmptyPages) || 0,
        Number(p.extractOcrPages) || 0,
        Number(p.extractCharCount) || 0,
      );
    case "pdf.merge":
      if (!Array.isArray(p.mergeSkipped) || p.mergeSkipped.length === 0) return undefined;
      return mergeSummary(Number(p.mergeMergedCount) || 0, p.mergeSkipped as { name: string }[]);
    case "office.toPdf":
    case "pdf.toWord":
      if (!isNumber(p.officeBefore) || !isNumber(p.officeAfter)) return undefined;
      return `${formatSize(p.officeBefore)} → ${formatSize(p.officeAfter)} ${task.kind === "pdf.toWord" ? "Word" : "PDF"}`;
    default:
      return undefined;
  }
}
