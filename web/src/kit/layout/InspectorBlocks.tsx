// The pieces an inspector is made of: titled blocks, labelled fields, action buttons, the output
// location and a status section.
import { CircleCheck, CircleX, Info, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

import "./layout.css";

const cx = (...names: (string | false | undefined)[]) => names.filter(Boolean).join(" ");

export interface InspectorBlockProps {
  title: ReactNode;
  /** A small control beside the title (a reset link, a toggle). */
  action?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function InspectorBlock({ title, action, children, className }: InspectorBlockProps) {
  return (
    <section className={cx("qb-inspector-block", className)}>
      <header className="qb-inspector-block-header">
        <h3 className="qb-inspector-block-title">{title}</h3>
        {action ? <div className="qb-inspector-block-action">{action}</div> : null}
      </header>
      <div className="qb-inspector-block-body">{children}</div>
    </section>
  );
}

export interface InspectorFieldProps {
  label: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function InspectorField({ label, children, className }: InspectorFieldProps) {
  return (
    <div className={cx("qb-inspector-field", className)}>
      <div className="qb-inspector-field-label">{label}</div>
      <div className="qb-inspector-field-body">{children}</div>
    </div>
  );
}

export interface InspectorActionButtonProps {
  icon?: LucideIcon;
  label: string;
  onClick: () => void;
  disabled?: boolean;
  /** "primary" fills the button with the accent colour. */
  variant?: "primary" | "default";
  className?: string;
}

export function InspectorActionButton({
  icon: Icon,
  label,
  onClick,
  disabled = false,
  variant = "default",
  className,
}: InspectorActionButtonProps) {
  return (
    <button
      type="button"
      className={cx("qb-inspector-action", variant === "primary" && "is-primary", className)}
      disabled={disabled}
      onClick={onClick}
    >
      {Icon ? <Icon size={16} aria-hidden="true" /> : null}
      <span>{label}</span>
    </button>
  );
}

export function OutputLocationBlock({ path, className }: { path: string; className?: string }) {
  return (
    <div className={cx("qb-output-location", className)}>
      <div className="qb-output-location-label">输出位置</div>
      <div className="qb-output-location-path" title={path}>
        {path}
      </div>
    </div>
  );
}

export type StatusVariant = "success" | "error" | "neutral";

const STATUS_ICONS: Record<StatusVariant, LucideIcon> = {
  success: CircleCheck,
  error: CircleX,
  neutral: Info,
};

export interface StatusSectionProps {
  variant: StatusVariant;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function StatusSection({
  variant,
  title,
  description,
  children,
  className,
}: StatusSectionProps) {
  const Icon = STATUS_ICONS[variant];
  return (
    <section
      className={cx("qb-status-section", className)}
      data-variant={variant}
      role={variant === "error" ? "alert" : "status"}
    >
      <div className="qb-status-section-head">
        <Icon size={18} aria-hidden="true" />
        <div className="qb-status-section-title">{title}</div>
      </div>
      {description ? <div className="qb-status-section-description">{description}</div> : null}
      {children ? <div className="qb-status-section-body">{children}</div> : null}
    </section>
  );
}
