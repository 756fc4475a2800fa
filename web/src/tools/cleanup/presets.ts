// Mark presets: three built-in rectangles and the user's own sets of marks.
import {
  copyShape,
  isStroke,
  type Region,
  type RegionShape,
  sanitizeRegions,
  withFreshIds,
  withoutId,
} from "./regions";

export interface BuiltinPreset {
  id: string;
  label: string;
  hint: string;
  box: RegionShape;
}

export const BUILTIN_PRESETS: readonly BuiltinPreset[] = [
  {
    id: "corner-br",
    label: "右下角标",
    hint: "常见右下角位置，套完拖到角标上再改大小",
    box: { x: 0.72, y: 0.82, w: 0.26, h: 0.14 },
  },
  {
    id: "corner-tr",
    label: "右上角标",
    hint: "常见右上位置，套完可拖改",
    box: { x: 0.72, y: 0.04, w: 0.26, h: 0.14 },
  },
  {
    id: "subtitle-bar",
    label: "底部字幕条",
    hint: "贴底一条，套完可拖高矮宽窄",
    box: { x: 0.06, y: 0.82, w: 0.88, h: 0.14 },
  },
];

export interface UserPreset {
  id: string;
  name: string;
  regions: RegionShape[];
}

export const USER_PRESET_PREFIX = "user-";
export const isUserPresetId = (id: string) => id.startsWith(USER_PRESET_PREFIX);

/** The stored list, with entries that are not presets left out. */
export function readUserPresets(stored: unknown): UserPreset[] {
  if (!Array.isArray(stored)) return [];
  return stored.flatMap((v) => {
    const p = v as Partial<UserPreset> | null;
    if (!p || typeof p.id !== "string" || typeof p.name !== "string") return [];
    return [{ id: p.id, name: p.name, regions: sanitizeRegions(p.regions) }];
  });
}

/** "{n} 处", with " · 含涂抹" when one of the marks is a stroke. */
export const presetSummary = (p: UserPreset) =>
  `${p.regions.length} 处${p.regions.some(isStroke) ? " · 含涂抹" : ""}`;

/** The list after saving `regions` as `name`: an existing name keeps its id and moves last. */
export function savePreset(
  list: readonly UserPreset[],
  name: string,
  regions: readonly Region[],
  now = Date.now(),
): UserPreset[] {
  const existing = list.find((p) => p.name === name);
  const record: UserPreset = {
    id: existing?.id ?? `${USER_PRESET_PREFIX}${now}`,
    name,
    regions: regions.map(withoutId),
  };
  return [...list.filter((p) => p.name !== name), record];
}

export const deletePreset = (list: readonly UserPreset[], id: string) =>
  list.filter((p) => p.id !== id);

/**
 * The marks of the preset with `id`, with fresh ids: a user preset first, then a built-in one;
 * undefined when there is none. The automatic folders look presets up this way.
 */
export function presetRegionsById(id: string, userPresets: unknown): Region[] | undefined {
  const user = readUserPresets(userPresets).find((p) => p.id === id);
  if (user) return withFreshIds(user.regions);
  const builtin = BUILTIN_PRESETS.find((p) => p.id === id);
  return builtin ? withFreshIds([copyShape(builtin.box)]) : undefined;
}
