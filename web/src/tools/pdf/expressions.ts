// Page expressions such as "1,3,5-8": the one grammar of page selections. Selections are held as
// sorted, disjoint runs, never enumerated before they are bounded by a page count, so "1-999999999"
// answers at once.

/** Inclusive runs of pages from 1, ascending and disjoint. */
export type PageRuns = readonly (readonly [number, number])[];

export const EXPRESSION_EMPTY_MESSAGE = "请填写页码，如 1,3,5-8";
export const EXPRESSION_INVALID_MESSAGE =
  "格式无效，请使用逗号分隔页码，范围用 - 连接（如 1,3,5-8）";
export const RESOLVE_INVALID_MESSAGE = "页码格式无效";
export const NO_PAGES_MESSAGE = "PDF 没有页面";
export const INVALID_PAGE_MESSAGE = "页码无效";

// Decimal numerals only: "3.0" is page 3; "1e3", "0x10" and "+5" are not page numbers.
const NUMERAL = /^\d+(?:\.\d*)?$/;

function pageNumber(text: string): number | null {
  const t = text.trim();
  if (!NUMERAL.test(t)) return null;
  const n = Number(t);
  return Number.isSafeInteger(n) && n >= 1 ? n : null;
}

function normalise(runs: [number, number][]): PageRuns {
  runs.sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  for (const [a, b] of runs) {
    const last = out[out.length - 1];
    if (last && a <= last[1] + 1) last[1] = Math.max(last[1], b);
    else out.push([a, b]);
  }
  return out;
}

/** The runs an expression selects; null when it is empty or invalid. */
export function parsePageExpression(expression: string): PageRuns | null {
  const text = expression.trim();
  if (text === "") return null;
  const runs: [number, number][] = [];
  for (const raw of text.split(",")) {
    const part = raw.trim();
    if (part === "") return null;
    const dash = part.indexOf("-");
    if (dash < 0) {
      const n = pageNumber(part);
      if (n === null) return null;
      runs.push([n, n]);
      continue;
    }
    const from = pageNumber(part.slice(0, dash));
    const to = pageNumber(part.slice(dash + 1));
    if (from === null || to === null || from > to) return null;
    runs.push([from, to]);
  }
  return normalise(runs);
}

export function countPages(runs: PageRuns): number {
  return runs.reduce((n, [a, b]) => n + b - a + 1, 0);
}

/** The smallest selected page above `total`, if any. */
function firstBeyond(runs: PageRuns, total: number): number | undefined {
  const run = runs.find(([, b]) => b > total);
  return run ? Math.max(run[0], total + 1) : undefined;
}

export interface ExpressionCheck {
  valid: boolean;
  message: string;
}

/** What the page shows under the field; `total` is the page count when known. */
export function checkPageExpression(expression: string, total?: number): ExpressionCheck {
  if (expression.trim() === "") return { valid: false, message: EXPRESSION_EMPTY_MESSAGE };
  const runs = parsePageExpression(expression);
  if (!runs) return { valid: false, message: EXPRESSION_INVALID_MESSAGE };
  const k = countPages(runs);
  if (total === undefined) return { valid: true, message: `已选 ${k} 页` };
  const beyond = firstBeyond(runs, total);
  if (beyond !== undefined) return { valid: false, message: `页码 ${beyond} 超出总页数 ${total}` };
  return { valid: true, message: `文档共 ${total} 页；已选 ${k} 页` };
}

/** Zero-based indices of the selected pages, ascending; throws the run's messages. */
export function resolvePageExpression(expression: string, total: number): number[] {
  const runs = parsePageExpression(expression);
  if (!runs) throw new Error(RESOLVE_INVALID_MESSAGE);
  if (total <= 0) throw new Error(NO_PAGES_MESSAGE);
  const beyond = firstBeyond(runs, total);
  if (beyond !== undefined) throw new Error(`页码 ${beyond} 超出文档页数（共 ${total} 页）`);
  const out: number[] = [];
  for (const [a, b] of runs) for (let p = a; p <= b; p++) out.push(p - 1);
  return out;
}

function runsOfPages(pages: Iterable<number>): PageRuns {
  const runs: [number, number][] = [];
  for (const p of pages) if (Number.isSafeInteger(p) && p >= 1) runs.push([p, p]);
  return normalise(runs);
}

function formatRuns(runs: PageRuns): string {
  return runs.map(([a, b]) => (a === b ? `${a}` : `${a}-${b}`)).join(",");
}

/** Pages from 1 written as an expression: unbroken runs as "a-b", joined with ",". */
export function formatPageExpression(pages: Iterable<number>): string {
  return formatRuns(runsOfPages(pages));
}

/** The expression without the pages from..to; an invalid expression comes back unchanged. */
export function removePageSpan(expression: string, from: number, to: number): string {
  const runs = parsePageExpression(expression);
  if (!runs) return expression;
  const [lo, hi] = from <= to ? [from, to] : [to, from];
  const kept: [number, number][] = [];
  for (const [a, b] of runs) {
    if (b < lo || a > hi) kept.push([a, b]);
    else {
      if (a < lo) kept.push([a, lo - 1]);
      if (b > hi) kept.push([hi + 1, b]);
    }
  }
  return formatRuns(kept);
}

/** The expression as one unbroken run; null when it is invalid, empty or broken. */
export function singlePageRun(expression: string): { start: number; end: number } | null {
  const runs = parsePageExpression(expression);
  if (!runs || runs.length !== 1) return null;
  return { start: runs[0][0], end: runs[0][1] };
}

/** Adds the page when absent, removes it when present; an emptied selection is "". */
export function togglePageInExpression(expression: string, page: number): string {
  const runs = parsePageExpression(expression) ?? [];
  const present = runs.some(([a, b]) => page >= a && page <= b);
  if (present) return removePageSpan(formatRuns(runs), page, page);
  return formatRuns(normalise([...runs.map(([a, b]) => [a, b] as [number, number]), [page, page]]));
}

/** The run from the anchor page to the clicked page, either way round. */
export function anchorSpanExpression(anchor: number, page: number): string {
  return formatRuns([[Math.min(anchor, page), Math.max(anchor, page)]]);
}

/** Pages 1..n for "all", else the expression's pages; none when n ≤ 0 or it does not resolve. */
export function selectedPagesForMode(mode: string, expression: string, total: number): number[] {
  if (total <= 0) return [];
  if (mode === "all") return Array.from({ length: total }, (_, i) => i + 1);
  try {
    return resolvePageExpression(expression, total).map((i) => i + 1);
  } catch {
    return [];
  }
}

/**
 * The expression of a run's range fields: the trimmed expression, or, when it is empty, one
 * built from the start and end texts (both empty: "1"; one, or both equal: that one).
 */
export function rangeExpression(expression: string, start: string, end: string): string {
  const expr = expression.trim();
  if (expr !== "") return expr;
  const s = start.trim();
  const e = end.trim();
  if (s === "" && e === "") return "1";
  if (s === "" || e === "" || s === e) return s || e;
  return `${s}-${e}`;
}
