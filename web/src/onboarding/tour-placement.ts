// Where a tour's panel goes: under or over its target, kept inside the window; centred without.
export const PANEL_WIDTH = 360;
export const PANEL_HEIGHT_GUESS = 180;
const GAP = 12;
const MARGIN = 16;
/** Room kept under a panel placed below its target. */
const BOTTOM_ROOM = 200;
/** The highlight ring's growth around the target. */
export const HIGHLIGHT_PAD = 8;

export type Placement = "below" | "above" | "center";

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export type PanelPosition = { centred: true } | { centred: false; top: number; left: number };

export function placePanel(
  target: Rect | null,
  placement: Placement,
  viewport: { width: number; height: number },
): PanelPosition {
  if (!target || placement === "center") return { centred: true };
  const left = Math.max(MARGIN, Math.min(target.left, viewport.width - (PANEL_WIDTH + MARGIN)));
  const top =
    placement === "below"
      ? Math.min(target.top + target.height + GAP, viewport.height - BOTTOM_ROOM)
      : Math.max(MARGIN, target.top - GAP - PANEL_HEIGHT_GUESS);
  return { centred: false, top, left };
}

export function highlightRect(target: Rect): Rect {
  return {
    top: target.top - HIGHLIGHT_PAD,
    left: target.left - HIGHLIGHT_PAD,
    width: target.width + HIGHLIGHT_PAD * 2,
    height: target.height + HIGHLIGHT_PAD * 2,
  };
}
