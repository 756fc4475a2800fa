import { useRef, type KeyboardEvent, type PointerEvent } from "react";

import { clamp, formatPercent, sliderKeyValue, sliderPointerValue } from "./slider-math";
import "./controls.css";

export interface SliderProps {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  format?: (value: number) => string;
  disabled?: boolean;
  showValue?: boolean;
  size?: "sm" | "md";
  ariaLabel?: string;
  className?: string;
}

export function Slider({
  value,
  onChange,
  min = 0,
  max = 1,
  step = 0.05,
  format = formatPercent,
  disabled = false,
  showValue = false,
  size = "md",
  ariaLabel,
  className,
}: SliderProps) {
  const track = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const range = { min, max, step };
  const current = clamp(value, min, max);
  const fraction = max > min ? (current - min) / (max - min) : 0;

  const setFromPointer = (clientX: number) => {
    const rect = track.current?.getBoundingClientRect();
    if (!rect) return;
    const next = sliderPointerValue(clientX, rect.left, rect.width, range);
    if (next !== value) onChange(next);
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (disabled || e.button !== 0) return;
    e.preventDefault();
    dragging.current = true;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    e.currentTarget.querySelector<HTMLElement>("[role=slider]")?.focus();
    setFromPointer(e.clientX);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (dragging.current) setFromPointer(e.clientX);
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    dragging.current = false;
    if (e.currentTarget.hasPointerCapture?.(e.pointerId)) {
      e.currentTarget.releasePointerCapture(e.pointerId);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    const next = sliderKeyValue(e.key, current, range);
    if (next === undefined) return;
    e.preventDefault();
    if (next !== value) onChange(next);
  };

  const classes = ["qb-slider", `qb-slider--${size}`];
  if (disabled) classes.push("qb-slider--disabled");
  if (className) classes.push(className);
  return (
    <div className={classes.join(" ")}>
      <div
        ref={track}
        className="qb-slider__track"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <div className="qb-slider__fill" style={{ width: `${fraction * 100}%` }} />
        <div
          className="qb-slider__thumb"
          style={{ left: `${fraction * 100}%` }}
          role="slider"
          tabIndex={disabled ? -1 : 0}
          aria-label={ariaLabel}
          aria-valuemin={min}
          aria-valuemax={max}
          aria-valuenow={current}
          aria-valuetext={format(current)}
          aria-disabled={disabled || undefined}
          onKeyDown={onKeyDown}
        />
      </div>
      {showValue && <span className="qb-slider__value">{format(current)}</span>}
    </div>
  );
}
