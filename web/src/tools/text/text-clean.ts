// Text cleaning: ten steps in a fixed order, each behind its own option. The CJK class here is
// the one other tools ask whether a character is Chinese, Japanese or Korean.

export interface CleanOptions {
  removeQuillboxHeader: boolean;
  trimLines: boolean;
  removeEmptyLines: boolean;
  collapseSpaces: boolean;
  removeInvisibleChars: boolean;
  mergeBrokenLines: boolean;
  dedupeLines: boolean;
}

export const CLEAN_OPTIONS: {
  key: keyof CleanOptions;
  label: string;
  hint?: string;
  recommended: boolean;
}[] = [
  {
    key: "removeQuillboxHeader",
    label: "去掉 Quillbox 页眉",
    hint: "来源、页数等导出头信息",
    recommended: true,
  },
  { key: "trimLines", label: "去除行首尾空格", recommended: true },
  { key: "removeEmptyLines", label: "删除空行", recommended: true },
  {
    key: "collapseSpaces",
    label: "合并连续空格",
    hint: "含 PDF/OCR 中文拆字空格",
    recommended: true,
  },
  {
    key: "removeInvisibleChars",
    label: "清除不可见字符",
    hint: "零宽、BOM、控制符",
    recommended: false,
  },
  { key: "mergeBrokenLines", label: "合并断行", hint: "OCR 一句拆多行时拼接", recommended: false },
  { key: "dedupeLines", label: "按行去重", recommended: false },
];

export const RECOMMENDED_CLEAN_OPTIONS: CleanOptions = Object.fromEntries(
  CLEAN_OPTIONS.map((o) => [o.key, o.recommended]),
) as unknown as CleanOptions;

const CJK_RANGES: [number, number][] = [
  [0x4e00, 0x9fff],
  [0x3400, 0x4dbf],
  [0xf900, 0xfaff],
  [0x3000, 0x303f],
  [0xff00, 0xffef],
];

export function isCjkCode(code: number): boolean {
  return CJK_RANGES.some(([a, b]) => code >= a && code <= b);
}

export function isCjkChar(ch: string): boolean {
  return ch.length > 0 && isCjkCode(ch.codePointAt(0)!);
}

const CJK_CLASS = "\\u4e00-\\u9fff\\u3400-\\u4dbf\\uf900-\\ufaff\\u3000-\\u303f\\uff00-\\uffef";
const SPACES_BETWEEN_CJK = new RegExp(`([${CJK_CLASS}]) +(?=[${CJK_CLASS}])`, "g");

const HEADER = /^# Quillbox PDF 提文本\s*\n+来源:[^\n]*\n页数:[^\n]*\n*/m;
const NO_TEXT_HINT = /\n*提示: 未识别到文字[^\n]*$/;
const INVISIBLE =
  /[\uFEFF\u200B\u200C\u200D\u2060\u00AD\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g;
const SENTENCE_END = /[。！？；.!?;:：]$/;
const LINE_START_KEEP = /^[0-9一二三四五六七八九十（(【[]/;

function mergeBroken(lines: string[]): string[] {
  const out: string[] = [];
  let acc = "";
  for (const line of lines) {
    if (acc === "") acc = line;
    else if (line !== "" && !SENTENCE_END.test(acc) && !LINE_START_KEEP.test(line)) acc += line;
    else {
      if (acc !== "") out.push(acc);
      acc = line;
    }
  }
  if (acc !== "") out.push(acc);
  return out;
}

function collapse(line: string): string {
  let prev;
  do {
    prev = line;
    line = line.replace(SPACES_BETWEEN_CJK, "$1");
  } while (line !== prev);
  return line.replace(/[ \t]{2,}/g, " ");
}

export function cleanText(text: string, o: CleanOptions): string {
  let t = text.replace(/\r\n/g, "\n");
  if (o.removeQuillboxHeader) t = t.replace(HEADER, "").replace(NO_TEXT_HINT, "");
  if (o.removeInvisibleChars) t = t.replace(INVISIBLE, "");
  let lines = t.split("\n");
  // Full-width spaces are white space to String.prototype.trim.
  if (o.trimLines) lines = lines.map((l) => l.trim());
  if (o.mergeBrokenLines) lines = mergeBroken(lines);
  if (o.collapseSpaces) lines = lines.map(collapse);
  if (o.removeEmptyLines) lines = lines.filter((l) => l.length > 0);
  if (o.dedupeLines) lines = [...new Set(lines)];
  return lines.join("\n");
}
