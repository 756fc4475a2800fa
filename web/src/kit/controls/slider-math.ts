// Slider values: snapping to the step counted from the minimum, without float residue.

/** Decimal places of a step ("0.05" → 2, "1e-7" → 7). */
export function stepDecimals(step: number): number {
  const text = String(step);
  const exp = /e-(\d+)$/i.exec(text);
  if (exp) return Number(exp[1]) + (text.split("e")[0].split(".")[1]?.length ?? 0);
  return text.split(".")[1]?.length ?? 0;
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** The value on the nearest step from `min`, rounded to the step's decimals plus one, clamped. */
export function snapToStep(value: number, min: number, max: number, step: number): number {
  const stepped = step > 0 ? min + Math.round((value - min) / step) * step : value;
  const factor = 10 ** (stepDecimals(step) + 1);
  return clamp(Math.round(stepped * factor) / factor, min, max);
}

export interface SliderRange {
  min: number;
  max: number;
  step: number;
}

/** The value a key press gives, or undefined for keys the slider leaves alone. */
export function sliderKeyValue(key: string, value: number, r: SliderRange): number | undefined {
  const moves: Record<string, number> = {
    ArrowRight: 1,
    ArrowUp: 1,
    ArrowLeft: -1,
    ArrowDown: -1,
    PageUp: 5,
    PageDown: -5,
  };
  if (key === "Home") return r.min;
  if (key === "End") return r.max;
  const steps = moves[key];
  if (steps === undefined) return undefined;
  return snapToStep(value + steps * r.step, r.min, r.max, r.step);
}

/** The value under a pointer at `x` on a track spanning `left`..`left + width`. */
export function sliderPointerValue(x: number, left: number, width: number, r: SliderRange): number {
  const fraction = width > 0 ? clamp((x - left) / width, 0, 1) : 0;
  return snapToStep(r.min + fraction * (r.max - r.min), r.min, r.max, r.step);
}

export const formatPercent = (value: number): string => `${Math.round(value * 100)}%`;
