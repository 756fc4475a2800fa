// The toolbar's operations on the text: text and selection in, text and selection out, the new
// selection covering the changed part.

export interface TextState {
  text: string;
  start: number;
  end: number;
}

const replaceRange = (
  s: TextState,
  from: number,
  to: number,
  insert: string,
  select?: [number, number],
): TextState => {
  const text = s.text.slice(0, from) + insert + s.text.slice(to);
  const [a, b] = select ?? [from, from + insert.length];
  return { text, start: a, end: b };
};

/** The whole lines the selection touches. */
function lineRange(s: TextState): [number, number] {
  const from = s.text.lastIndexOf("\n", s.start - 1) + 1;
  const endAt = s.end > s.start && s.text[s.end - 1] === "\n" ? s.end - 1 : s.end;
  const nl = s.text.indexOf("\n", endAt);
  return [from, nl < 0 ? s.text.length : nl];
}

function mapLines(s: TextState, map: (lines: string[]) => string[]): TextState {
  const [from, to] = lineRange(s);
  const out = map(s.text.slice(from, to).split("\n")).join("\n");
  return replaceRange(s, from, to, out);
}

export function toggleBold(s: TextState): TextState {
  const sel = s.text.slice(s.start, s.end);
  if (sel.length >= 4 && sel.startsWith("**") && sel.endsWith("**"))
    return replaceRange(s, s.start, s.end, sel.slice(2, -2));
  if (s.text.slice(s.start - 2, s.start) === "**" && s.text.slice(s.end, s.end + 2) === "**")
    return replaceRange(s, s.start - 2, s.end + 2, sel);
  const inner = sel || "加粗";
  return replaceRange(s, s.start, s.end, `**${inner}**`, [s.start + 2, s.start + 2 + inner.length]);
}

const HEADING = /^#{1,6}\s+/;

/** Level 0 is body text; choosing the line's own level again makes it body text. */
export function setHeading(s: TextState, level: number): TextState {
  const from = s.text.lastIndexOf("\n", s.start - 1) + 1;
  const nl = s.text.indexOf("\n", s.start);
  const to = nl < 0 ? s.text.length : nl;
  const line = s.text.slice(from, to);
  const current = HEADING.exec(line)?.[0].trim().length ?? 0;
  const bare = line.replace(HEADING, "");
  const next = level === 0 || level === current ? bare : `${"#".repeat(level)} ${bare}`;
  return replaceRange(s, from, to, next);
}

export type Alignment = "left" | "center" | "right";
const ALIGNED = /^<p style="text-align:\s*(left|center|right);?">(.*)<\/p>$/;

export function setAlignment(s: TextState, align: Alignment): TextState {
  return mapLines(s, (lines) => {
    const filled = lines.filter((l) => l.trim() !== "");
    const all =
      align !== "left" && filled.length > 0 && filled.every((l) => ALIGNED.exec(l)?.[1] === align);
    return lines.map((l) => {
      if (l.trim() === "") return l;
      const inner = ALIGNED.exec(l)?.[2] ?? l;
      return all ? inner : `<p style="text-align: ${align}">${inner}</p>`;
    });
  });
}

export function insertLink(s: TextState): TextState {
  const label = s.text.slice(s.start, s.end) || "链接文字";
  return replaceRange(s, s.start, s.end, `[${label}](https://)`);
}

export const toggleList = (s: TextState): TextState =>
  mapLines(s, (lines) => lines.map((l) => (l.startsWith("- ") ? l : `- ${l}`)));

export const toggleQuote = (s: TextState): TextState =>
  mapLines(s, (lines) => {
    const filled = lines.filter((l) => l.trim() !== "");
    const all = filled.length > 0 && filled.every((l) => l.startsWith("> "));
    return lines.map((l) => (l.trim() === "" ? l : all ? l.slice(2) : `> ${l}`));
  });

export function codeBlock(s: TextState): TextState {
  const code = s.text.slice(s.start, s.end) || "代码";
  return replaceRange(s, s.start, s.end, "```\n" + code + "\n```");
}

export type ColourKind = "color" | "background-color";
const SPAN = /<span style="(color|background-color):\s*([^;"]+);?">([\s\S]*?)<\/span>/g;

/** Wraps the selection (or the colour span at the cursor) in a colour; the same colour unwraps. */
export function applyColour(s: TextState, kind: ColourKind, colour: string): TextState {
  for (const m of s.text.matchAll(SPAN)) {
    const from = m.index!;
    const to = from + m[0].length;
    if (s.start < from || s.end > to || m[1] !== kind) continue;
    if (m[2]!.trim().toLowerCase() === colour.toLowerCase())
      return replaceRange(s, from, to, m[3]!);
    return replaceRange(s, from, to, `<span style="${kind}: ${colour}">${m[3]}</span>`);
  }
  const inner = s.text.slice(s.start, s.end) || "文字";
  return replaceRange(s, s.start, s.end, `<span style="${kind}: ${colour}">${inner}</span>`);
}

const INLINE_TAGS = /<\/?(span|font|mark|b|i|u|strong|em|del|s|a)(\s[^>]*)?>/gi;
const ALIGN_WRAP = /<p style="text-align:\s*(left|center|right);?">([\s\S]*?)<\/p>/g;

/** Alignment paragraphs, inline tags and heading marks at line starts removed. */
export function stripFormatting(text: string): string {
  return text
    .replace(ALIGN_WRAP, "$2")
    .replace(INLINE_TAGS, "")
    .replace(/^#{1,6}\s+/gm, "");
}

/** Clears the line at the cursor, or the selection widened over the tags that touch it. */
export function clearFormatting(s: TextState): TextState {
  let [from, to] = s.start === s.end ? lineRange(s) : [s.start, s.end];
  if (s.start !== s.end) {
    const text = s.text;
    // Inside a tag: out to its edge.
    if (text.lastIndexOf("<", from - 1) > text.lastIndexOf(">", from - 1))
      from = text.lastIndexOf("<", from - 1);
    if (text.lastIndexOf("<", to - 1) > text.lastIndexOf(">", to - 1))
      to = text.indexOf(">", to) + 1 || text.length;
    for (
      let m = /<[^<>\n]*>$/.exec(text.slice(0, from));
      m;
      m = /<[^<>\n]*>$/.exec(text.slice(0, from))
    )
      from -= m[0].length;
    for (let m = /^<[^<>\n]*>/.exec(text.slice(to)); m; m = /^<[^<>\n]*>/.exec(text.slice(to)))
      to += m[0].length;
    // A selected line's heading mark goes too.
    const lineStart = text.lastIndexOf("\n", from - 1) + 1;
    if (/^#{1,6}\s+$/.test(text.slice(lineStart, from))) from = lineStart;
  }
  return replaceRange(s, from, to, stripFormatting(s.text.slice(from, to)));
}

const IMAGE = /!\[([^\]]*)\]\(([^)\s]+)(?:\s+"([^"]*)")?\)/g;

/** Sets the image under or nearest the cursor to `percent`; its current scale again means 100. */
export function scaleImage(s: TextState, percent: number): { state: TextState; message: string } {
  const images = [...s.text.matchAll(IMAGE)];
  if (images.length === 0) return { state: s, message: "请将光标放在图片行或选中图片" };
  const lineStart = s.text.lastIndexOf("\n", s.start - 1) + 1;
  const nl = s.text.indexOf("\n", s.start);
  const lineEnd = nl < 0 ? s.text.length : nl;
  const distance = (m: RegExpMatchArray) => {
    const a = m.index!;
    const b = a + m[0].length;
    return s.start < a ? a - s.start : s.start > b ? s.start - b : 0;
  };
  const onLine = images.filter((m) => m.index! >= lineStart && m.index! < lineEnd);
  const pool = onLine.length > 0 ? onLine : images;
  const m = pool.reduce((best, x) => (distance(x) < distance(best) ? x : best));
  const current = /^w(\d+)$/.exec(m[3] ?? "")?.[1];
  const next = current && Number(current) === percent ? 100 : percent;
  const title = next === 100 ? "" : ` "w${next}"`;
  const image = `![${m[1]}](${m[2]}${title})`;
  return {
    state: replaceRange(s, m.index!, m.index! + m[0].length, image),
    message: `已将「${m[1]}」缩放为 ${next}%`,
  };
}

/** An image line and a blank line at the cursor. */
export function insertImageLine(s: TextState, alt: string, path: string): TextState {
  return replaceRange(s, s.start, s.end, `![${alt}](${path})\n\n`);
}
