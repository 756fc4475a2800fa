// The version line's hidden entry: six clicks, each within two seconds of the one before.
export const PREVIEW_CLICKS = 6;
export const PREVIEW_CLICK_GAP_MS = 2000;

export function createVersionClicks(): (now: number) => boolean {
  let count = 0;
  let last = -Infinity;
  return (now) => {
    count = now - last <= PREVIEW_CLICK_GAP_MS ? count + 1 : 1;
    last = now;
    if (count < PREVIEW_CLICKS) return false;
    count = 0;
    return true;
  };
}

export const VERSION_CLICKS_TITLE = `连点 ${PREVIEW_CLICKS} 次有惊喜`;
