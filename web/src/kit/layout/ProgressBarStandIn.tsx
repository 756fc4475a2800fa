// A plain bar until the kit's own progress bar is on main; same properties.
export interface ProgressBarProps {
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
  className,
  ariaLabel,
}: ProgressBarProps) {
  const percent = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <div
      className={["qb-layout-bar", `qb-layout-bar--${size}`, className].filter(Boolean).join(" ")}
      data-indeterminate={indeterminate || undefined}
      role="progressbar"
      aria-label={ariaLabel}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(percent)}
    >
      <div
        className="qb-layout-bar-fill"
        style={indeterminate ? undefined : { width: `${percent}%` }}
      />
    </div>
  );
}
