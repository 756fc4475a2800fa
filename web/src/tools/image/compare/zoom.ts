// Zoom of the large comparison view.
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 0.25;

export const clampZoom = (z: number) =>
  Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z)) * 100) / 100;

export type CompareMode = "solo-before" | "solo-after" | "compare";

export const MODE_KEYS: Readonly<Record<string, CompareMode>> = {
  "1": "solo-before",
  "2": "solo-after",
  "3": "compare",
};

/** The zoom a key asks for from `zoom`; undefined when the key is not a zoom key. */
export function zoomForKey(key: string, zoom: number): number | undefined {
  if (key === "=" || key === "+") return clampZoom(zoom + ZOOM_STEP);
  if (key === "-") return clampZoom(zoom - ZOOM_STEP);
  if (key === "0") return ZOOM_MIN;
  return undefined;
}

export function dialogName(mode: CompareMode): string {
  if (mode === "compare") return "抹除对比大图";
  return mode === "solo-before" ? "查看处理前" : "查看处理后";
}
