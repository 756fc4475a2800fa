// The files each tool's page takes.
import type { Accept } from "../../kit/uploader/items";
import { EXCEL_ACCEPT } from "../../tools/office/excel-workbook";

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
  "pdf-to-word": { exts: ["pdf"], label: "PDF (.pdf)" },
  "image-to-pdf": "image",
  "image-ocr": "image",
  "image-compress": "image",
  "image-format": "image",
  "image-cleanup": "image",
  "excel-to-csv": EXCEL_ACCEPT,
  "excel-merge": EXCEL_ACCEPT,
  "excel-split": EXCEL_ACCEPT,
  "word-to-pdf": { exts: ["docx"], label: "Word (.docx)" },
  "excel-to-pdf": { exts: ["xlsx"], label: "Excel (.xlsx)" },
  "ppt-to-pdf": { exts: ["pptx"], label: "PPT (.pptx)" },
  "doc-to-md": {
    exts: ["docx", "pptx", "xlsx", "pdf", "doc", "ppt", "xls"],
    label: "Office / PDF",
  },
  "file-rename": "any",
  "markdown-doc": { exts: ["md", "markdown"], label: "Markdown" },
};

/** The files the tool's page takes; undefined for tools that take no files (the text tools). */
export function toolFileTypes(toolId: string): Accept | undefined {
  return TOOL_FILES[toolId];
}
