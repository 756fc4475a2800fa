// Colours of the colour picker: the swatch sets and the "#rrggbb" form every value takes.

export const TEXT_COLOR_SWATCHES: string[][] = [
  ["#1f2329", "#646a73", "#8f959e", "#bbbfc4", "#dee0e3", "#ffffff"],
  ["#d83931", "#de7802", "#dc9b04", "#2ea121", "#245bdb", "#6425d0"],
  ["#d136d1", "#0f6e6e", "#e11d48", "#0891b2", "#7c3aed", "#ea580c"],
];

export const HIGHLIGHT_COLOR_SWATCHES: string[][] = [
  ["#fff7e6", "#fff1cc", "#ffe7ba", "#ffd591", "#ffc069", "#ffa940"],
  ["#fff2f0", "#ffd8d6", "#ffccc7", "#ffa39e", "#ff7875", "#ff4d4f"],
  ["#e6f4ff", "#bae0ff", "#91caff", "#69b1ff", "#4096ff", "#1677ff"],
  ["#f6ffed", "#d9f7be", "#b7eb8f", "#95de64", "#73d13d", "#52c41a"],
];

export const COVER_COLOR_SWATCHES: string[][] = [
  ["#000000", "#1f2329", "#646a73", "#8f959e", "#dee0e3", "#ffffff"],
  ["#f5f0e6", "#fff7e6", "#fff1cc", "#ffe7ba", "#ffd591", "#ffc069"],
  ["#fff2f0", "#ffccc7", "#e6f4ff", "#bae0ff", "#d9f7be", "#b7eb8f"],
];

export const DEFAULT_COLOR = "#1f2329";

/** "#rrggbb" in lower case (three digits doubled), or undefined for anything else. */
export function normalizeHexColor(text: string): string | undefined {
  const digits = text.trim().replace(/^#/, "");
  if (/^[0-9a-f]{3}$/i.test(digits)) {
    return `#${[...digits].map((d) => d + d).join("")}`.toLowerCase();
  }
  if (/^[0-9a-f]{6}$/i.test(digits)) return `#${digits.toLowerCase()}`;
  return undefined;
}

/** What the hex field keeps of typed text: hex digits only, at most six. */
export function hexFieldText(text: string): string {
  return text.replace(/[^0-9a-f]/gi, "").slice(0, 6);
}
