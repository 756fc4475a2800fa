import { FolderOpen } from "lucide-react";

import { displayPath } from "./path-display";
import "./controls.css";

export interface PathPickerProps {
  value: string;
  onPick: () => void;
  placeholder?: string;
  disabled?: boolean;
}

/** A folder shown in display form with a "选择" button; the page's pick callback sets the value. */
export function PathPicker({ value, onPick, placeholder = "未设置", disabled }: PathPickerProps) {
  return (
    <div className="qb-path-picker" data-disabled={disabled || undefined}>
      <FolderOpen className="qb-path-picker__icon" size={14} aria-hidden />
      <span
        className={value ? "qb-path-picker__path" : "qb-path-picker__path qb-path-picker__empty"}
        title={value || undefined}
      >
        {value ? displayPath(value) : placeholder}
      </span>
      <button type="button" className="qb-control-button" onClick={onPick} disabled={disabled}>
        选择
      </button>
    </div>
  );
}
