import type { InputHTMLAttributes, Ref } from "react";

import "./controls.css";

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size"> {
  size?: "sm" | "md";
  invalid?: boolean;
  ref?: Ref<HTMLInputElement>;
}

/** The text field of the tool pages. */
export function Input({ size = "md", invalid, className, ...rest }: InputProps) {
  const classes = ["qb-input", `qb-input--${size}`];
  if (invalid) classes.push("qb-input--invalid");
  if (className) classes.push(className);
  return <input aria-invalid={invalid || undefined} {...rest} className={classes.join(" ")} />;
}
