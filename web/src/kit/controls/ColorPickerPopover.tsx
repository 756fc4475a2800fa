import { Check } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { DEFAULT_COLOR, hexFieldText, normalizeHexColor } from "./color";
import { PopoverMotion, type PopoverOrigin } from "./PopoverMotion";
import "./controls.css";

/** Whether a dark mark reads better than a white one on this colour. */
function isLight(color: string): boolean {
  const n = parseInt(color.slice(1), 16);
  return 0.299 * (n >> 16) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255) > 160;
}

export interface ColorPickerPanelProps {
  rows: readonly (readonly string[])[];
  value?: string;
  onPick: (color: string) => void;
}

/** Swatches and a hex field; every colour handed out is "#rrggbb" in lower case. */
export function ColorPickerPanel({ rows, value, onPick }: ColorPickerPanelProps) {
  const current = normalizeHexColor(value ?? "") ?? DEFAULT_COLOR;
  const [field, setField] = useState(current.slice(1));
  useEffect(() => setField(current.slice(1)), [current]);

  const apply = () => {
    const color = normalizeHexColor(field);
    if (color) onPick(color);
  };

  return (
    <div className="qb-color-panel">
      {rows.map((row, i) => (
        <div className="qb-color-panel__row" key={i}>
          {row.map((swatch) => {
            const color = normalizeHexColor(swatch) ?? swatch;
            const selected = color === current;
            return (
              <button
                key={swatch}
                type="button"
                className="qb-color-panel__swatch"
                style={{ background: color, color: isLight(color) ? "#1f2329" : "#ffffff" }}
                title={color}
                aria-label={color}
                aria-pressed={selected}
                onClick={() => onPick(color)}
              >
                {selected && <Check size={12} aria-hidden />}
              </button>
            );
          })}
        </div>
      ))}
      <div className="qb-color-panel__hex">
        <span className="qb-color-panel__hash" aria-hidden>
          #
        </span>
        <input
          className="qb-input qb-input--sm"
          aria-label="十六进制颜色"
          value={field}
          spellCheck={false}
          onChange={(e) => setField(hexFieldText(e.target.value))}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              apply();
            }
          }}
        />
        <button type="button" className="qb-control-button" onClick={apply}>
          确定
        </button>
      </div>
    </div>
  );
}

export interface ColorPickerPopoverProps {
  rows: readonly (readonly string[])[];
  value?: string;
  onPick: (color: string) => void;
  origin?: PopoverOrigin;
  disabled?: boolean;
  ariaLabel?: string;
}

/** A colour button that opens the panel; a pick closes it again. */
export function ColorPickerPopover({
  rows,
  value,
  onPick,
  origin = "top-left",
  disabled,
  ariaLabel,
}: ColorPickerPopoverProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const current = normalizeHexColor(value ?? "") ?? DEFAULT_COLOR;

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div className="qb-color-picker" ref={root}>
      <button
        type="button"
        className="qb-color-picker__trigger"
        aria-label={ariaLabel}
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="qb-color-picker__chip" style={{ background: current }} />
      </button>
      <PopoverMotion open={open} origin={origin}>
        <ColorPickerPanel
          rows={rows}
          value={current}
          onPick={(color) => {
            onPick(color);
            setOpen(false);
          }}
        />
      </PopoverMotion>
    </div>
  );
}
