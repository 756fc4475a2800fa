// The zoom of the page previews: 25 to 200 % in steps of 5, a fit-to-width choice and a reset.
import { Minus, Plus } from "lucide-react";

import { Slider } from "../../../kit/controls";
import { PREVIEW_ZOOM, stepZoom } from "./viewer-model";
import "./preview.css";

export interface ZoomBarProps {
  /** In percent. */
  value: number;
  onChange: (value: number) => void;
  /** Asked for "适应宽度"; the preview knows its width (see `fitWidthZoom`). */
  onFitWidth: () => void;
}

export function ZoomBar({ value, onChange, onFitWidth }: ZoomBarProps) {
  const { min, max, step } = PREVIEW_ZOOM;
  return (
    <div className="qb-zoom-bar" role="group" aria-label="预览缩放">
      <button
        type="button"
        className="qb-control-button"
        title="缩小"
        aria-label="缩小"
        disabled={value <= min}
        onClick={() => onChange(stepZoom(value, -1, PREVIEW_ZOOM))}
      >
        <Minus size={14} />
      </button>
      <Slider
        className="qb-zoom-bar__slider"
        value={value}
        onChange={onChange}
        min={min}
        max={max}
        step={step}
        size="sm"
        ariaLabel="缩放比例"
        format={(v) => `${v}%`}
      />
      <button
        type="button"
        className="qb-control-button"
        title="放大"
        aria-label="放大"
        disabled={value >= max}
        onClick={() => onChange(stepZoom(value, 1, PREVIEW_ZOOM))}
      >
        <Plus size={14} />
      </button>
      <span className="qb-zoom-bar__value">{value}%</span>
      <button type="button" className="qb-control-button" onClick={onFitWidth}>
        适应宽度
      </button>
      <button
        type="button"
        className="qb-control-button"
        disabled={value === 100}
        onClick={() => onChange(100)}
      >
        100%
      </button>
    </div>
  );
}
