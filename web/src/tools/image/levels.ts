// Compression levels, the quality each gives, and the target-size field.

export type CompressLevel = "standard" | "strong" | "custom";

export const QUALITY_MIN = 60;
export const QUALITY_MAX = 95;

export interface LevelOption {
  id: Exclude<CompressLevel, "custom">;
  label: string;
  description: string;
  quality: number;
}

export const COMPRESS_LEVELS: readonly LevelOption[] = [
  {
    id: "standard",
    label: "标准",
    description: "画质清晰、体积适中，适合日常分享与存档",
    quality: 85,
  },
  {
    id: "strong",
    label: "较强",
    description: "体积更小；超大图会缩小尺寸，PNG 会转为 JPG",
    quality: 72,
  },
];

export const isCompressLevel = (v: unknown): v is CompressLevel =>
  v === "standard" || v === "strong" || v === "custom";

/** Rounded and clamped to the slider's range; anything not a number reads as the low end. */
export function clampQuality(value: number): number {
  const v = Number.isFinite(value) ? Math.round(value) : QUALITY_MIN;
  return Math.min(QUALITY_MAX, Math.max(QUALITY_MIN, v));
}

/** The quality the encoder uses at `level`; "custom" takes the slider's value. */
export function levelQuality(level: CompressLevel, sliderQuality: number): number {
  if (level === "strong") return 72;
  if (level === "standard") return 85;
  return clampQuality(sliderQuality);
}

export interface LevelParams {
  compressLevel: CompressLevel;
  jpegQuality: number;
}

export const chooseLevel = (id: LevelOption["id"]): LevelParams => ({
  compressLevel: id,
  jpegQuality: COMPRESS_LEVELS.find((l) => l.id === id)?.quality ?? 85,
});

export const moveQualitySlider = (value: number): LevelParams => ({
  compressLevel: "custom",
  jpegQuality: clampQuality(value),
});

// ---- "压到指定大小" ----

export const TARGET_MIN_KB = 50;
const UNKNOWN_SIZE = 512_000;

/** The size proposed when the box is checked: 40 % of the file, at least 100 KB. */
export function proposedTargetBytes(fileSize: number | undefined): number {
  const size =
    fileSize !== undefined && Number.isFinite(fileSize) && fileSize > 0 ? fileSize : UNKNOWN_SIZE;
  return Math.max(102_400, Math.round(0.4 * size));
}

export const targetKb = (bytes: number): number => Math.round(bytes / 1024);

/** The bytes the field stores for typed kilobytes; undefined leaves the stored value alone. */
export function targetBytesFromKb(kb: number): number | undefined {
  if (!Number.isFinite(kb) || kb < TARGET_MIN_KB) return undefined;
  return Math.round(kb * 1024);
}
