// The icon a task kind shows in banners and lists.
import {
  Combine,
  Eraser,
  FileCode,
  FileImage,
  FileOutput,
  FileSpreadsheet,
  FileText,
  FileType,
  Images,
  LayoutList,
  type LucideIcon,
  Minimize2,
  Package,
  PenLine,
  RotateCw,
  ScanText,
  Scissors,
  Sheet,
  Split,
  SquarePen,
  Stamp,
  TextCursorInput,
} from "lucide-react";

import { kindInfo, type TaskKind } from "../../tasks/kinds";

const ICONS: Record<TaskKind, LucideIcon> = {
  "pdf.merge": Combine,
  "pdf.compress": Minimize2,
  "pdf.images": FileImage,
  "pdf.split": Scissors,
  "pdf.toImages": Images,
  "pdf.extract": FileText,
  "pdf.organize": LayoutList,
  "pdf.rotate": RotateCw,
  "pdf.watermark": Stamp,
  "pdf.bundle": Package,
  "pdf.edit": PenLine,
  "office.toPdf": FileOutput,
  "pdf.toWord": FileType,
  "image.ocr": ScanText,
  "image.compress": Minimize2,
  "image.format": SquarePen,
  "image.cleanup": Eraser,
  "excel.toCsv": FileSpreadsheet,
  "excel.merge": Sheet,
  "excel.split": Split,
  "doc.toMarkdown": FileCode,
  "file.rename": TextCursorInput,
};

export function kindIcon(kind: string): LucideIcon {
  return kindInfo(kind) ? ICONS[kind as TaskKind] : FileText;
}
