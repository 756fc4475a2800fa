// The workbooks the spreadsheet pages take, and the names their sheets get in a merge: the same
// rules as the native merge, so the preview never promises a name the merge does not write.
import type { AcceptSet } from "../../kit/uploader/items";
import { stem } from "../../output/paths";

export const EXCEL_ACCEPT: AcceptSet = {
  exts: ["xlsx", "xls", "xlsm", "xlsb"],
  label: "Excel 表格",
};

const SAFE_NAME_CHARS = 28;
const MAX_SHEET_NAME_CHARS = 31;
const EMPTY_NAME = "表";
const PREVIEW_NAMES = 4;

const REPLACED = new Set(['"', "*", "/", ":", "<", ">", "?", "[", "\\", "]", "|"]);
const isControl = (c: number) => c <= 0x1f || (c >= 0x7f && c <= 0x9f);
// Unicode White_Space only: JavaScript's \s and trim() also take U+FEFF, which stays in a name.
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const EDGE_DOTS = /^\.+|\.+$/g;

/** A sheet name the writer accepts, with room for a "_2" … "_99" suffix. */
export function safeSheetName(name: string): string {
  const replaced = Array.from(name, (ch) =>
    REPLACED.has(ch) || isControl(ch.codePointAt(0) ?? 0) ? "_" : ch,
  ).join("");
  const trimmed = replaced
    .replace(EDGE_WHITE_SPACE, "")
    .replace(EDGE_DOTS, "")
    .replace(EDGE_WHITE_SPACE, "");
  const cut = Array.from(trimmed).slice(0, SAFE_NAME_CHARS).join("");
  return cut || EMPTY_NAME;
}

/** `base`, or it with "_n" when that is taken ignoring case; the answer is added to `used`. */
export function uniqueName(base: string, used: Set<string>): string {
  const chars = Array.from(base);
  let candidate = base;
  for (let n = 2; used.has(candidate.toLowerCase()); n++) {
    const suffix = `_${n}`;
    const keep = suffix.length > MAX_SHEET_NAME_CHARS ? 0 : MAX_SHEET_NAME_CHARS - suffix.length;
    candidate = chars.slice(0, keep).join("") + suffix;
  }
  used.add(candidate.toLowerCase());
  return candidate;
}

/** The sheet names a merge of `paths`, in this order, writes. */
export function mergedSheetNames(paths: readonly string[]): string[] {
  const used = new Set<string>();
  return paths.map((p) => uniqueName(safeSheetName(stem(p) || EMPTY_NAME), used));
}

export interface SheetNamePreview {
  text: string;
  /** Every name, for the hover. */
  all: string;
}

export function sheetNamePreview(paths: readonly string[]): SheetNamePreview {
  const names = mergedSheetNames(paths);
  const more = names.length > PREVIEW_NAMES ? ` 等 ${names.length} 张` : "";
  return {
    text: `合进去会叫：${names.slice(0, PREVIEW_NAMES).join("、")}${more}`,
    all: names.join("、"),
  };
}
