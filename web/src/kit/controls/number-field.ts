// The whole-number field of the tool pages: its text normalised on leaving, and its hint.

function parse(text: string): number | undefined {
  const trimmed = text.trim();
  if (!trimmed) return undefined;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : undefined;
}

/** Empty or not a number gives ""; a number is rounded down and kept within min and max. */
export function normalizeNumberText(text: string, min = 1, max?: number): string {
  const n = parse(text);
  if (n === undefined) return "";
  let whole = Math.max(Math.floor(n), min);
  if (max !== undefined) whole = Math.min(whole, max);
  return String(whole);
}

export interface NumberFieldHint {
  valid: boolean;
  text: string;
}

export function numberFieldHint(text: string, min = 1, max?: number): NumberFieldHint {
  const atLeast = `须为 ≥ ${min} 的整数`;
  if (!text.trim()) return { valid: false, text: "请填写数值" };
  const n = parse(text);
  if (n === undefined || !Number.isInteger(n) || n < min) return { valid: false, text: atLeast };
  if (max !== undefined && n > max) return { valid: false, text: `不能超过 ${max}` };
  return { valid: true, text: max === undefined ? atLeast : `范围${min}–${max}` };
}
