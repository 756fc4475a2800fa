// Remaining time of a running task from its recent progress samples.

export interface ProgressSample {
  t: number;
  p: number;
}

const KEEP = 8;

/** Adds a sample unless it is too close to the last one in both progress and time. */
export function addSample(samples: ProgressSample[], t: number, progress: number): void {
  const p = Math.min(100, Math.max(0, progress));
  const last = samples[samples.length - 1];
  if (last && Math.abs(p - last.p) <= 2 && t - last.t < 500) return;
  samples.push({ t, p });
  if (samples.length > KEEP) samples.splice(0, samples.length - KEEP);
}

/** Seconds left, or undefined when there is nothing to go by. */
export function remainingSeconds(
  samples: readonly ProgressSample[],
  progress: number,
  startedAt: number | undefined,
  now: number,
): number | undefined {
  if (progress >= 100) return 0;
  if (samples.length >= 2) {
    const first = samples[0];
    const last = samples[samples.length - 1];
    const dp = last.p - first.p;
    const dt = last.t - first.t;
    if (dp > 0.5 && dt > 200) return Math.round((100 - progress) / (dp / (dt / 1000)));
  }
  if (startedAt !== undefined && progress > 1) {
    const elapsed = (now - startedAt) / 1000;
    const left = Math.round((elapsed / progress) * 100 - elapsed);
    if (left > 0) return left;
  }
  return undefined;
}

export function remainingText(seconds: number | undefined): string {
  if (seconds === undefined) return "";
  if (seconds <= 0) return "即将完成";
  if (seconds < 60) return `约${seconds} 秒`;
  const minutes = Math.ceil(seconds / 60);
  return minutes === 1 ? "约 1 分钟" : `约${minutes} 分钟`;
}
