// Which pages a PDF-to-images or extraction run takes: every page, or the range fields' pages.
import { rangeExpression, resolvePageExpression } from "./expressions";

export interface PageSelection {
  mode: string;
  pageRangeExpr?: string;
  pageRangeStart?: string;
  pageRangeEnd?: string;
}

/** Page numbers from 1, ascending; throws the expression's run messages. */
export function selectPages(s: PageSelection, total: number): number[] {
  if (s.mode === "each-page") return Array.from({ length: total }, (_, i) => i + 1);
  const expr = rangeExpression(s.pageRangeExpr ?? "", s.pageRangeStart ?? "", s.pageRangeEnd ?? "");
  const pages = resolvePageExpression(expr, total).map((i) => i + 1);
  if (pages.length === 0) throw new Error("页码范围超出文档页数");
  return pages;
}
