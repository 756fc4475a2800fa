import { clamp } from "./slider-math";
import "./controls.css";

export interface ProgressBarProps {
  /** Percent, kept within 0..100. */
  value?: number;
  indeterminate?: boolean;
  size?: "sm" | "md";
  variant?: "default" | "accent";
  className?: string;
  ariaLabel?: string;
}

export function ProgressBar({
  value = 0,
  indeterminate = false,
  size = "md",
  variant = "default",
  className,
  ariaLabel,
}: ProgressBarProps) {
  const percent = Number.isFinite(value) ? clamp(value, 0, 100) : 0;
  const classes = ["qb-progress", `qb-progress--${size}`, `qb-progress--${variant}`];
  if (indeterminate) classes.push("qb-progress--indeterminate");
  if (className) classes.push(className);
  return (
    <div
      className={classes.join(" ")}
      role="progressbar"
      aria-label={ariaLabel}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(percent)}
    >
      <div
        className="qb-progress__fill"
        style={indeterminate ? undefined : { width: `${percent}%` }}
      />
    </div>
  );
}
