// Creeping progress while the model works on one region: the bar keeps moving towards the end of
// the region's share without ever reaching it.

export const TICK_MS = 140;

export class CreepTicker {
  private timer: ReturnType<typeof setInterval> | undefined;
  private value = 0;
  private ceiling = 0;

  constructor(private readonly report: (percent: number, text: string) => void) {}

  start(low: number, high: number, text: string): void {
    this.stop();
    this.value = low;
    this.ceiling = Math.max(low + 1, high);
    this.report(Math.round(this.value), text);
    this.timer = setInterval(() => {
      const gap = this.ceiling - this.value;
      this.value =
        gap <= 0.6
          ? this.ceiling - 0.4
          : Math.min(this.ceiling - 0.4, this.value + Math.max(0.55, gap * 0.08));
      this.report(Math.round(this.value), text);
    }, TICK_MS);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }
}

/**
 * Where the ticker runs for the model's report on region `current` of `total`, inside the file's
 * span from `from` to `to` percent.
 */
export function regionSpan(from: number, to: number, current: number, total: number) {
  const span = Math.max(1, to - from);
  const step = total > 0 ? span / total : span;
  const i = Math.max(0, current - 1);
  const low = from + step * i + step * 0.06;
  const high = Math.max(low + 2, from + step * (i + 1) - Math.max(1.5, step * 0.1));
  return { low, high };
}
