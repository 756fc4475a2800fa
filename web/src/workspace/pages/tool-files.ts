// The files each tool's page takes.
import type { Accept, AcceptSet } from "../../kit/uploader/items";

const SHEETS: AcceptSet = {
  exts: ["xlsx", "xls", "xlsm", "xlsb"],
  label: "XLSX · XLS · XLSM · XLSB",
};

const TOOL_FILES: Record<string, Accept> = {
  "pdf-merge": "pdf",
  "pdf-compress": "pdf",
  "pdf-split": "pdf",
  "pdf-organize": "pdf",
  "pdf-rotate": "pdf",
  "pdf-watermark": "pdf",
  "pdf-bundle": "pdf",
  "pdf-to-images": "pdf",
  "pdf-extract": "pdf",
  "pdf-edit": "pdf",
  "pdf-to-word": "pdf",
  "image-to-pdf": "image",
  "image-ocr": "image",
  "image-compress": "image",
  "image-format": "image",
  "image-cleanup": "image",
  "excel-to-csv": SHEETS,
  "excel-merge": SHEETS,
  "excel-split": SHEETS,
  "word-to-pdf": { exts: ["docx"], label: "DOCX" },
  "excel-to-pdf": { exts: ["xlsx"], label: "XLSX" },
  "ppt-to-pdf": { exts: ["pptx"], label: "PPTX" },
  "doc-to-md": {
    exts: ["docx", "pptx", "xlsx", "pdf", "doc", "ppt", "xls"],
    label: "Word · PPT · Excel · PDF",
  },
  "file-rename": "any",
  "markdown-doc": { exts: ["md", "markdown"], label: "Markdown" },
};

/** The files the tool's page takes; undefined for tools that take no files (the text tools). */
export function toolFileTypes(toolId: string): Accept | undefined {
  return TOOL_FILES[toolId];
}
