// New names for a batch of files: the rule, the plans it makes, and the checks before queueing.

export type RenameMode = "simple" | "regex";

export interface RenameRule {
  mode: RenameMode;
  prefix: string;
  suffix: string;
  replaceFrom: string;
  replaceTo: string;
  regexPattern: string;
  regexReplacement: string;
  useSequence: boolean;
  startIndex: string;
  padWidth: string;
}

export interface RenamePlan {
  from: string;
  to: string;
  newName: string;
}

export const DEFAULT_RENAME_RULE: RenameRule = {
  mode: "simple",
  prefix: "",
  suffix: "",
  replaceFrom: "",
  replaceTo: "",
  regexPattern: "",
  regexReplacement: "",
  useSequence: true,
  startIndex: "1",
  padWidth: "3",
};

export const RENAME_MODES: readonly { id: RenameMode; label: string; description: string }[] = [
  { id: "simple", label: "简单规则", description: "前缀、后缀、替换与序号" },
  { id: "regex", label: "正则表达式", description: "正则匹配文件名，$1 分组替换" },
];

export const MAX_PAD_WIDTH = 8;
export const MODE_UNAVAILABLE = "当前命名模式不可用";
export const NOTHING_TO_RENAME = "没有需要重命名的文件";

export const isRenameMode = (mode: unknown): mode is RenameMode =>
  RENAME_MODES.some((m) => m.id === mode);

/** A rule read back from stored params: known keys of the right type over the defaults. */
export function ruleFrom(value: unknown, base: RenameRule = DEFAULT_RENAME_RULE): RenameRule {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return base;
  const out: RenameRule = { ...base };
  const given = value as Record<string, unknown>;
  for (const key of Object.keys(base) as (keyof RenameRule)[]) {
    const v = given[key];
    if (typeof v === typeof base[key]) (out as unknown as Record<string, unknown>)[key] = v;
  }
  return out;
}

// A Linux file name may hold "\": folder and name part at the last "/" only.
export function splitPath(path: string): { folder: string; name: string } {
  const at = path.lastIndexOf("/");
  return at < 0
    ? { folder: "", name: path }
    : { folder: path.slice(0, at), name: path.slice(at + 1) };
}

const joinFolder = (folder: string, name: string) => (folder === "" ? name : `${folder}/${name}`);

/** Base and extension at the last dot; a dot that starts the name belongs to the base. */
export function splitName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? { base: name, ext: "" } : { base: name.slice(0, dot), ext: name.slice(dot) };
}

/** A whole number within the bounds, from text that reads as one; else undefined. */
function wholeNumber(text: string): number | undefined {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return undefined;
  return Number(trimmed);
}

// The plan's own reading: anything that is not a number other than 0 falls back.
function numberOr(text: string, fallback: number): number {
  const n = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(n) && n !== 0 ? Math.floor(n) : fallback;
}

export interface FieldHint {
  valid: boolean;
  text: string;
}

export function startIndexHint(text: string): FieldHint {
  if (!text.trim()) return { valid: false, text: "请填写起始序号" };
  const n = wholeNumber(text);
  return n === undefined || n < 1
    ? { valid: false, text: "起始序号须为 ≥ 1 的整数" }
    : { valid: true, text: "" };
}

export function padWidthHint(text: string): FieldHint {
  if (!text.trim()) return { valid: false, text: "请填写序号位数" };
  const n = wholeNumber(text);
  if (n === undefined || n < 1) return { valid: false, text: `位数须为 1–${MAX_PAD_WIDTH} 的整数` };
  if (n > MAX_PAD_WIDTH) return { valid: false, text: `不能超过 ${MAX_PAD_WIDTH}` };
  return { valid: true, text: "" };
}

/** The hint under the sequence fields: the first field's problem, or what the numbers make. */
export function sequenceHint(rule: RenameRule): FieldHint {
  const start = startIndexHint(rule.startIndex);
  if (!start.valid) return start;
  const width = padWidthHint(rule.padWidth);
  if (!width.valid) return width;
  return {
    valid: true,
    text: `从 ${wholeNumber(rule.startIndex)} 起，${wholeNumber(rule.padWidth)} 位序号`,
  };
}

/** The compiled pattern, or the reason it cannot be used. */
export function compilePattern(pattern: string): { regex: RegExp } | { error: string } {
  if (!pattern.trim()) return { error: "请输入正则表达式" };
  try {
    return { regex: new RegExp(pattern) };
  } catch (e) {
    return { error: e instanceof Error && e.message ? e.message : "正则表达式无效" };
  }
}

// Only "$1".."$9", "$&" and "$$" are special; every other "$" stays as typed.
function expandReplacement(template: string, match: RegExpExecArray): string {
  return template.replace(/\$([1-9&$])/g, (_all, token: string) => {
    if (token === "$") return "$";
    if (token === "&") return match[0];
    return match[Number(token)] ?? "";
  });
}

function newBase(base: string, rule: RenameRule, regex: RegExp | undefined): string {
  if (rule.mode === "regex") {
    if (!regex) return base;
    const m = regex.exec(base);
    if (!m) return base;
    return (
      base.slice(0, m.index) +
      expandReplacement(rule.regexReplacement, m) +
      base.slice(m.index + m[0].length)
    );
  }
  let name = rule.replaceFrom ? base.split(rule.replaceFrom).join(rule.replaceTo) : base;
  if (rule.prefix) name = rule.prefix + name;
  if (rule.suffix) name = name + rule.suffix;
  return name;
}

/** Every file's plan, in list order; a regex that does not compile leaves names as they are. */
export function buildPlans(paths: readonly string[], rule: RenameRule): RenamePlan[] {
  const compiled = rule.mode === "regex" ? compilePattern(rule.regexPattern) : undefined;
  const regex = compiled && "regex" in compiled ? compiled.regex : undefined;
  const start = numberOr(rule.startIndex, 1);
  const width = Math.min(MAX_PAD_WIDTH, Math.max(1, numberOr(rule.padWidth, 3)));
  return paths.map((from, i) => {
    const { folder, name } = splitPath(from);
    const { base, ext } = splitName(name);
    let next = newBase(base, rule, regex);
    if (rule.useSequence) next = `${String(start + i).padStart(width, "0")}-${next}`;
    const newName = next + ext;
    return { from, to: joinFolder(folder, newName), newName };
  });
}

/** Names that would leave the folder, name the folder itself, or cannot exist. */
export function isValidNewName(name: string): boolean {
  return (
    name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0")
  );
}

export const invalidNameMessage = (name: string) => `新文件名无效: ${name}`;

/** Whether the action can be taken: files, a usable pattern, valid sequence numbers. */
export function canApply(fileCount: number, rule: RenameRule): boolean {
  if (fileCount < 1) return false;
  if (rule.mode === "regex" && !("regex" in compilePattern(rule.regexPattern))) return false;
  return !rule.useSequence || sequenceHint(rule).valid;
}

/**
 * The checks before queueing, in order. `null` means nothing happens (no files); an error text
 * is shown under the list; otherwise the plans that change a name, in list order.
 */
export function checkPlans(
  paths: readonly string[],
  rule: RenameRule,
): null | { error: string } | { plans: RenamePlan[] } {
  if (paths.length < 1) return null;
  if (!isRenameMode(rule.mode)) return { error: MODE_UNAVAILABLE };
  if (rule.mode === "regex") {
    const compiled = compilePattern(rule.regexPattern);
    if ("error" in compiled) return { error: compiled.error };
  }
  const changed = buildPlans(paths, rule).filter((p) => p.from !== p.to);
  const invalid = changed.find((p) => !isValidNewName(p.newName));
  if (invalid) return { error: invalidNameMessage(invalid.newName) };
  const seen = new Set<string>();
  for (const p of changed) {
    if (seen.has(p.to)) return { error: `目标文件名冲突: ${p.newName}` };
    seen.add(p.to);
  }
  if (changed.length === 0) return { error: NOTHING_TO_RENAME };
  return { plans: changed };
}

/** A one-time change of the rule brought by another tool's hand-over. */
export type RenameRulePatch = Partial<RenameRule>;

export const applyRulePatch = (rule: RenameRule, patch: RenameRulePatch | undefined): RenameRule =>
  patch ? ruleFrom({ ...rule, ...patch }, rule) : rule;
