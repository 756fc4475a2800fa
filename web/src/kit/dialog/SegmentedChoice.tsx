// A row of mutually exclusive options with a highlight that slides to the chosen one.
import { type KeyboardEvent, useCallback, useLayoutEffect, useRef, useState } from "react";

import "./dialog.css";

export interface SegmentedOption<T extends string = string> {
  value: T;
  label: string;
  title?: string;
  disabled?: boolean;
}

export interface SegmentedChoiceProps<T extends string = string> {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  ariaLabel: string;
  className?: string;
}

interface Thumb {
  left: number;
  width: number;
}

export function SegmentedChoice<T extends string = string>({
  options,
  value,
  onChange,
  ariaLabel,
  className,
}: SegmentedChoiceProps<T>) {
  const rootRef = useRef<HTMLDivElement>(null);
  const [thumb, setThumb] = useState<Thumb | null>(null);
  const selectedIndex = options.findIndex((o) => o.value === value);

  const measure = useCallback(() => {
    const root = rootRef.current;
    const el = root?.querySelector<HTMLElement>('[role="radio"][aria-checked="true"]');
    if (!root || !el) {
      setThumb(null);
      return;
    }
    const next = { left: el.offsetLeft, width: el.offsetWidth };
    setThumb((prev) => (prev?.left === next.left && prev.width === next.width ? prev : next));
  }, []);

  useLayoutEffect(measure, [measure, value, options]);

  // Labels reflow when the density, the interface scale or the window changes.
  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    window.addEventListener("resize", measure);
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver(measure);
      observer.observe(root);
      for (const child of root.querySelectorAll('[role="radio"]')) observer.observe(child);
    }
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [measure, options]);

  const buttons = useRef<(HTMLButtonElement | null)[]>([]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const step =
      e.key === "ArrowRight" || e.key === "ArrowDown"
        ? 1
        : e.key === "ArrowLeft" || e.key === "ArrowUp"
          ? -1
          : 0;
    if (!step || options.length === 0) return;
    e.preventDefault();
    const from = selectedIndex < 0 ? (step > 0 ? -1 : 0) : selectedIndex;
    for (let i = 1; i <= options.length; i++) {
      const idx = (from + step * i + options.length * 2) % options.length;
      if (!options[idx].disabled) {
        if (idx !== selectedIndex) onChange(options[idx].value);
        buttons.current[idx]?.focus();
        return;
      }
    }
  };

  // The first enabled option takes the tab stop when nothing valid is selected.
  const tabStop =
    selectedIndex >= 0 && !options[selectedIndex].disabled
      ? selectedIndex
      : options.findIndex((o) => !o.disabled);

  return (
    <div
      ref={rootRef}
      className={className ? `qb-segmented ${className}` : "qb-segmented"}
      role="radiogroup"
      aria-label={ariaLabel}
      onKeyDown={onKeyDown}
    >
      {thumb ? (
        <span
          className="qb-segmented-thumb"
          aria-hidden="true"
          style={{ transform: `translateX(${thumb.left}px)`, width: thumb.width }}
        />
      ) : null}
      {options.map((o, i) => (
        <button
          key={o.value}
          ref={(el) => {
            buttons.current[i] = el;
          }}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          className="qb-segmented-option"
          title={o.title}
          disabled={o.disabled}
          tabIndex={i === tabStop ? 0 : -1}
          onClick={() => {
            if (o.value !== value) onChange(o.value);
          }}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
