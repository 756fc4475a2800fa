import { numberFieldHint, normalizeNumberText } from "./number-field";
import "./controls.css";

export interface ValidatedNumberInputProps {
  /** The field's text; pages keep it as text so that a half-typed number survives. */
  value: string;
  onChange: (text: string) => void;
  invalid?: boolean;
  min?: number;
  max?: number;
  placeholder?: string;
  onBlur?: () => void;
  ariaLabel?: string;
  className?: string;
}

/** A whole-number field: tidied when left, red with its hint below while invalid. */
export function ValidatedNumberInput({
  value,
  onChange,
  invalid = false,
  min = 1,
  max,
  placeholder,
  onBlur,
  ariaLabel,
  className,
}: ValidatedNumberInputProps) {
  const classes = ["qb-input", "qb-number-input"];
  if (invalid) classes.push("qb-input--invalid");
  return (
    <div className={`qb-number-field${className ? ` ${className}` : ""}`}>
      <input
        className={classes.join(" ")}
        type="text"
        inputMode="numeric"
        value={value}
        placeholder={placeholder}
        aria-label={ariaLabel}
        aria-invalid={invalid || undefined}
        onChange={(e) => onChange(e.target.value)}
        onBlur={() => {
          const tidy = normalizeNumberText(value, min, max);
          if (tidy !== value) onChange(tidy);
          onBlur?.();
        }}
      />
      {invalid && (
        <div className="qb-number-field__error" role="alert">
          {numberFieldHint(value, min, max).text}
        </div>
      )}
    </div>
  );
}
