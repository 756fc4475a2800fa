// Find and replace in the source: the trimmed query, without regard to case.

export function findMatches(text: string, query: string): number[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const hay = text.toLowerCase();
  const out: number[] = [];
  for (let at = hay.indexOf(q); at >= 0; at = hay.indexOf(q, at + q.length)) out.push(at);
  return out;
}

/** "{current} / {total}" with the current one from 1, or "无结果". */
export const matchCounter = (current: number, total: number) =>
  total === 0 ? "无结果" : `${current + 1} / ${total}`;

/** The next or previous match index, wrapping around. */
export const stepMatch = (current: number, total: number, by: 1 | -1) =>
  total === 0 ? 0 : (current + by + total) % total;

/** Replaces the current match (or the first); answers the text and the index of the next one. */
export function replaceCurrent(text: string, query: string, replacement: string, current: number) {
  const matches = findMatches(text, query);
  if (matches.length === 0) return { text, current: 0, replaced: false };
  const i = current < matches.length ? current : 0;
  const at = matches[i]!;
  const next = text.slice(0, at) + replacement + text.slice(at + query.trim().length);
  const remaining = findMatches(next, query);
  const after = remaining.findIndex((m) => m >= at + replacement.length);
  return { text: next, current: after < 0 ? 0 : after, replaced: true };
}

export function replaceAll(text: string, query: string, replacement: string) {
  const matches = findMatches(text, query);
  let out = "";
  let last = 0;
  for (const at of matches) {
    out += text.slice(last, at) + replacement;
    last = at + query.trim().length;
  }
  return {
    text: out + text.slice(last),
    count: matches.length,
    message: `已替换 ${matches.length} 处`,
  };
}
