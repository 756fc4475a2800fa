// The large page viewer's rules as plain functions: zoom steps, swipes, the title and the turn of
// a rotated preview.

export interface ZoomRange {
  min: number;
  max: number;
  step: number;
}

export const VIEWER_ZOOM: ZoomRange = { min: 50, max: 300, step: 25 };
export const PREVIEW_ZOOM: ZoomRange = { min: 25, max: 200, step: 5 };

export const clampZoom = (zoom: number, { min, max }: ZoomRange): number =>
  Math.min(max, Math.max(min, zoom));

/** One step in or out, snapped to the range's grid and kept inside it. */
export function stepZoom(zoom: number, direction: 1 | -1, range: ZoomRange): number {
  const snapped = Math.round(zoom / range.step) * range.step;
  return clampZoom(snapped + direction * range.step, range);
}

/** The preview zoom at which content `contentWidth` wide fills `availableWidth`. */
export function fitWidthZoom(availableWidth: number, contentWidth: number): number {
  if (!(availableWidth > 0) || !(contentWidth > 0)) return 100;
  const percent = (availableWidth / contentWidth) * 100;
  return clampZoom(Math.floor(percent / PREVIEW_ZOOM.step) * PREVIEW_ZOOM.step, PREVIEW_ZOOM);
}

export const SWIPE_MIN_PX = 56;

/** +1 (next page) for a swipe to the left, -1 for one to the right, 0 for anything else. */
export function swipeDirection(dx: number, dy: number): 1 | -1 | 0 {
  if (Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) <= Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}

export function viewerTitle(title: string, index: number, count: number): string {
  return count > 1 ? `${title}（${index + 1}/${count}）` : title;
}

/** A quarter turn would overflow the stage that fits the upright page, hence the shrink. */
export function rotationTransform(rotation: number | undefined): string | undefined {
  const turn = (((rotation ?? 0) % 360) + 360) % 360;
  if (turn === 90 || turn === 270) return `rotate(${turn}deg) scale(0.85)`;
  if (turn === 180) return "rotate(180deg)";
  return undefined;
}

export type ViewerKeyAction =
  | { kind: "close" }
  | { kind: "go"; to: "prev" | "next" | "first" | "last" }
  | { kind: "zoom"; direction: 1 | -1 };

export function viewerKeyAction(key: string): ViewerKeyAction | null {
  switch (key) {
    case "Escape":
      return { kind: "close" };
    case "ArrowLeft":
      return { kind: "go", to: "prev" };
    case "ArrowRight":
      return { kind: "go", to: "next" };
    case "Home":
      return { kind: "go", to: "first" };
    case "End":
      return { kind: "go", to: "last" };
    case "+":
    case "=":
      return { kind: "zoom", direction: 1 };
    case "-":
      return { kind: "zoom", direction: -1 };
    default:
      return null;
  }
}

export function targetIndex(to: "prev" | "next" | "first" | "last", index: number, count: number) {
  const last = Math.max(0, count - 1);
  if (to === "first") return 0;
  if (to === "last") return last;
  return Math.min(last, Math.max(0, index + (to === "next" ? 1 : -1)));
}
