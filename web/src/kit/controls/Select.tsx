import { ChevronDown } from "lucide-react";

import "./controls.css";

export interface SelectOption<T extends string = string> {
  value: T;
  label: string;
  disabled?: boolean;
}

export interface SelectProps<T extends string = string> {
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
  size?: "sm" | "md";
  ariaLabel?: string;
  className?: string;
}

export function Select<T extends string = string>({
  value,
  options,
  onChange,
  disabled,
  size = "md",
  ariaLabel,
  className,
}: SelectProps<T>) {
  return (
    <span className={`qb-select qb-select--${size}${className ? ` ${className}` : ""}`}>
      <select
        value={value}
        disabled={disabled}
        aria-label={ariaLabel}
        onChange={(e) => onChange(e.target.value as T)}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown className="qb-select__chevron" size={14} aria-hidden />
    </span>
  );
}
