// Watermark settings as the page and the runner share them: defaults, normalisers, grid slots,
// colour and size presets, the presets list, text tokens and the output path. Pure.
import { type DateFormat, expandTemplate } from "../../output/template";
import { type OutputNameSettings, watermarkSuffix } from "../../output/predict";
import { joinPath, stem } from "../../output/paths";

export const DEFAULT_WATERMARK_TEXT = "砚帆";
export const DEFAULT_WATERMARK_COLOR = "#10b981";
export const DEFAULT_WATERMARK_ANGLE = 0;
export const DEFAULT_WATERMARK_OPACITY = 0.25;
export const DEFAULT_WATERMARK_IMAGE_SCALE = 0.28;
export const DEFAULT_WATERMARK_PLACEMENT = { x: 0.5, y: 0.5 } as const;

export type WatermarkKind = "text" | "image";
export type WatermarkLayer = "over" | "under";
export type WatermarkFontSize = "small" | "medium" | "large";
export type WatermarkTileDensity = "normal" | "dense";
export type WatermarkPageMode = "all" | "range";
export type WatermarkOutputMode = "suffix" | "replace";
export type WatermarkDrawOrder = "content-over-watermark" | "watermark-over-content";

export const WATERMARK_IMAGE_SCALES = [
  { value: 0.15, label: "较小" },
  { value: 0.28, label: "标准" },
  { value: 0.42, label: "较大" },
] as const;

export const WATERMARK_OPACITIES = [
  { value: 0.15, label: "较浅" },
  { value: 0.25, label: "标准" },
  { value: 0.35, label: "较深" },
] as const;

export const WATERMARK_FONT_SIZE_PT: Record<WatermarkFontSize, number> = {
  small: 32,
  medium: 42,
  large: 54,
};
export const WATERMARK_FONT_SIZE_LABELS: Record<WatermarkFontSize, string> = {
  small: "小",
  medium: "中",
  large: "大",
};
export const DEFAULT_WATERMARK_FONT_SIZE_PRESET: WatermarkFontSize = "medium";

export const WATERMARK_ANGLE_COMMON_PRESETS = [
  { value: 0, label: "不旋转" },
  { value: 45, label: "45°" },
  { value: 90, label: "90°" },
  { value: -45, label: "-45°" },
] as const;

export const WATERMARK_LAYER_LABELS: Record<WatermarkLayer, string> = {
  over: "内容上方",
  under: "内容下方",
};

export const WATERMARK_GRID_SLOTS = [
  "top-left",
  "top-center",
  "top-right",
  "middle-left",
  "center",
  "middle-right",
  "bottom-left",
  "bottom-center",
  "bottom-right",
] as const;
export type WatermarkGridSlot = (typeof WATERMARK_GRID_SLOTS)[number];

const EDGE = 0.12;
const MIDDLE = 0.5;
const FAR = 0.88;
export const WATERMARK_GRID_PLACEMENTS: Record<WatermarkGridSlot, { x: number; y: number }> = {
  "top-left": { x: EDGE, y: EDGE },
  "top-center": { x: MIDDLE, y: EDGE },
  "top-right": { x: FAR, y: EDGE },
  "middle-left": { x: EDGE, y: MIDDLE },
  center: { x: MIDDLE, y: MIDDLE },
  "middle-right": { x: FAR, y: MIDDLE },
  "bottom-left": { x: EDGE, y: FAR },
  "bottom-center": { x: MIDDLE, y: FAR },
  "bottom-right": { x: FAR, y: FAR },
};

export function placementMatchesGrid(
  placement: { x: number; y: number },
  slot: WatermarkGridSlot,
): boolean {
  const at = WATERMARK_GRID_PLACEMENTS[slot];
  return Math.abs(placement.x - at.x) < 0.001 && Math.abs(placement.y - at.y) < 0.001;
}

export const WATERMARK_COLOR_PRESETS = [
  ["#1f2329", "#646a73", "#8f959e", "#bbbfc4", "#dee0e3", "#ffffff"],
  ["#d83931", "#de7802", "#dc9b04", "#2ea121", "#245bdb", "#6425d0"],
  ["#d136d1", "#0f6e6e", "#e11d48", "#0891b2", "#7c3aed", "#ea580c"],
] as const;

export const COVER_COLOR_PRESETS = [
  ["#000000", "#1f2329", "#646a73", "#8f959e", "#dee0e3", "#ffffff"],
  ["#f5f0e6", "#fff7e6", "#fff1cc", "#ffe7ba", "#ffd591", "#ffc069"],
  ["#fff2f0", "#ffccc7", "#e6f4ff", "#bae0ff", "#d9f7be", "#b7eb8f"],
] as const;

const HEX6 = /^#[0-9a-f]{6}$/i;

/** A typed colour: three hex digits widen to six ("#ABC" → "#aabbcc"); otherwise unchanged. */
export function widenTypedColor(typed: string): string {
  const t = typed.trim();
  const short = /^#?([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(t);
  if (short)
    return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
  return t;
}

/** "#" and six hex digits in lower case; anything else gives the fallback. */
export function normalizeHexColor(value: unknown, fallback: string): string {
  return typeof value === "string" && HEX6.test(value.trim())
    ? value.trim().toLowerCase()
    : fallback;
}

export function normalizeWatermarkColor(value: unknown): string {
  return normalizeHexColor(value, DEFAULT_WATERMARK_COLOR);
}

/** Red, green, blue in 0..1; an invalid text gives 0.45 each. */
export function parseWatermarkColor(text: unknown): { r: number; g: number; b: number } {
  if (typeof text !== "string" || !HEX6.test(text.trim())) return { r: 0.45, g: 0.45, b: 0.45 };
  const n = parseInt(text.trim().slice(1), 16);
  return { r: ((n >> 16) & 255) / 255, g: ((n >> 8) & 255) / 255, b: (n & 255) / 255 };
}

const finite = (v: unknown): number | null => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() ? Number(v) : NaN;
  return Number.isFinite(n) ? n : null;
};
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Whole degrees in −180..180; a non-number is 0. */
export function clampWatermarkAngle(value: unknown): number {
  const n = finite(value);
  return n === null ? DEFAULT_WATERMARK_ANGLE : clamp(Math.round(n), -180, 180) || 0;
}

export function isWatermarkAnglePreset(angle: number): boolean {
  return WATERMARK_ANGLE_COMMON_PRESETS.some((p) => p.value === angle);
}

/** A placement share clamped to 0.05..0.95; a non-number is the middle. */
export function clampWatermarkPlacement(value: unknown): number {
  const n = finite(value);
  return n === null ? 0.5 : clamp(n, 0.05, 0.95);
}

export function clampWatermarkOpacity(value: unknown, lo = 0.05): number {
  const n = finite(value);
  return n === null ? DEFAULT_WATERMARK_OPACITY : clamp(n, lo, 1);
}

export function resolveWatermarkFontSizePt(name: unknown): number {
  return WATERMARK_FONT_SIZE_PT[name as WatermarkFontSize] ?? WATERMARK_FONT_SIZE_PT.medium;
}

export function resolveWatermarkDrawOrder(layer: unknown): WatermarkDrawOrder {
  return layer === "under" ? "content-over-watermark" : "watermark-over-content";
}

export interface WatermarkPreset {
  id: string;
  name: string;
  text: string;
  opacity: number;
  color: string;
  angle: number;
  layer: WatermarkLayer;
  fontSize: WatermarkFontSize;
  positionX: number;
  positionY: number;
  tiled: boolean;
  tileDensity: WatermarkTileDensity;
}

export const BUILTIN_WATERMARK_PRESETS: readonly WatermarkPreset[] = [
  {
    id: "builtin-yanfan",
    name: "砚帆 · 标准",
    text: "砚帆",
    opacity: 0.25,
    color: "#10b981",
    angle: 0,
    layer: "over",
    fontSize: "medium",
    positionX: 0.5,
    positionY: 0.5,
    tiled: false,
    tileDensity: "normal",
  },
  {
    id: "builtin-confidential",
    name: "机密 · 红色斜角",
    text: "机密",
    opacity: 0.3,
    color: "#ef4444",
    angle: 45,
    layer: "over",
    fontSize: "large",
    positionX: 0.5,
    positionY: 0.5,
    tiled: true,
    tileDensity: "dense",
  },
];

export const USER_PRESET_PREFIX = "user-";

export const isUserPreset = (id: string) => id.startsWith(USER_PRESET_PREFIX);

/** The stored user presets that have the shape of one, normalised. */
export function readUserPresets(stored: unknown): WatermarkPreset[] {
  if (!Array.isArray(stored)) return [];
  return stored.flatMap((p): WatermarkPreset[] => {
    if (!p || typeof p !== "object") return [];
    const r = p as Record<string, unknown>;
    if (typeof r.id !== "string" || !isUserPreset(r.id) || typeof r.name !== "string") return [];
    return [
      {
        id: r.id,
        name: r.name,
        text: typeof r.text === "string" ? r.text : "",
        opacity: clampWatermarkOpacity(r.opacity),
        color: normalizeWatermarkColor(r.color),
        angle: clampWatermarkAngle(r.angle),
        layer: r.layer === "under" ? "under" : "over",
        fontSize: r.fontSize === "small" || r.fontSize === "large" ? r.fontSize : "medium",
        positionX: clampWatermarkPlacement(r.positionX),
        positionY: clampWatermarkPlacement(r.positionY),
        tiled: r.tiled === true,
        tileDensity: r.tileDensity === "dense" ? "dense" : "normal",
      },
    ];
  });
}

/** The built-in presets first, then the user's. */
export function watermarkPresets(storedUserPresets: unknown): WatermarkPreset[] {
  return [...BUILTIN_WATERMARK_PRESETS, ...readUserPresets(storedUserPresets)];
}

export function newUserPreset(
  fields: Omit<WatermarkPreset, "id">,
  nowMs = Date.now(),
): WatermarkPreset {
  return { ...fields, id: `${USER_PRESET_PREFIX}${nowMs}` };
}

/** Renaming and deleting touch user presets only; a built-in id leaves the list as it is. */
export function renameUserPreset(list: WatermarkPreset[], id: string, name: string) {
  return isUserPreset(id) ? list.map((p) => (p.id === id ? { ...p, name } : p)) : list;
}

export function deleteUserPreset(list: WatermarkPreset[], id: string) {
  return isUserPreset(id) ? list.filter((p) => p.id !== id) : list;
}

export interface TokenContext {
  /** The input's file name or path. */
  fileName: string;
  /** From 1. */
  page: number;
  dateFormat?: DateFormat | string;
  now?: Date;
}

/** {日期}, {文件名} and {页码} replaced everywhere in the trimmed text. */
export function resolveWatermarkTokens(text: string, ctx: TokenContext): string {
  const trimmed = text.trim();
  if (!trimmed) return "";
  const name = (ctx.fileName.split(/[\\/]/).pop() ?? "").replace(/\.pdf$/i, "");
  const date = expandTemplate("{date}", { dateFormat: ctx.dateFormat, now: ctx.now });
  const table: Record<string, string> = {
    "{日期}": date,
    "{文件名}": name,
    "{页码}": String(ctx.page),
  };
  return trimmed.replace(/\{日期\}|\{文件名\}|\{页码\}/g, (t) => table[t]);
}

/** The file a watermark task writes: the input itself for "replace", else stem + suffix. */
export function watermarkOutputPath(
  input: string,
  params: { watermarkOutputMode?: unknown; watermarkSuffix?: unknown; outputDir: string },
  settings: OutputNameSettings,
): string {
  if (params.watermarkOutputMode === "replace") return input;
  return joinPath(
    params.outputDir,
    `${stem(input)}${watermarkSuffix(params.watermarkSuffix, settings)}.pdf`,
  );
}
