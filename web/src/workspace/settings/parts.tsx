// Small building blocks of the settings view: cards, rows, switches and foldable groups.
import { ChevronDown, ChevronRight } from "lucide-react";
import { type ReactNode, useState } from "react";

import { settingsStore } from "../../settings";

/** Writes one setting; a failed save is logged and never blocks the view. */
export function saveSetting(path: string, value: unknown): Promise<void> {
  return settingsStore
    .setPath(path, value)
    .catch((e: unknown) => console.error("[settings] 保存设置失败", path, e));
}

export function Card({
  title,
  id,
  description,
  children,
}: {
  title?: string;
  id?: string;
  description?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="qb-set-card" id={id} tabIndex={id ? -1 : undefined}>
      {title && <h2 className="qb-set-card-title">{title}</h2>}
      {description && <p className="qb-set-card-desc">{description}</p>}
      {children}
    </section>
  );
}

export function Row({
  label,
  hint,
  children,
  disabled,
}: {
  label: string;
  hint?: ReactNode;
  children?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <div className="qb-set-row" data-disabled={disabled || undefined}>
      <div className="qb-set-row-text">
        <span className="qb-set-row-label">{label}</span>
        {hint && <span className="qb-set-row-hint">{hint}</span>}
      </div>
      <div className="qb-set-row-control">{children}</div>
    </div>
  );
}

export function Toggle({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean;
  onChange: (next: boolean) => void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className="qb-set-toggle"
      onClick={() => onChange(!checked)}
    >
      <span className="qb-set-toggle-knob" aria-hidden />
    </button>
  );
}

export function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="qb-set-group">
      <h3 className="qb-set-group-title">{title}</h3>
      {children}
    </div>
  );
}

export function Foldable({
  title,
  defaultOpen = false,
  children,
}: {
  title: string;
  defaultOpen?: boolean;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(defaultOpen);
  const Icon = open ? ChevronDown : ChevronRight;
  return (
    <div className="qb-set-group qb-set-fold" data-open={open || undefined}>
      <button
        type="button"
        className="qb-set-fold-head"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Icon size={14} aria-hidden />
        {title}
      </button>
      {open && children}
    </div>
  );
}

/** A button that asks "确认" · "取消" in place before acting. */
export function ConfirmInPlace({ label, onConfirm }: { label: string; onConfirm: () => void }) {
  const [asking, setAsking] = useState(false);
  if (!asking)
    return (
      <button type="button" className="qb-set-button" onClick={() => setAsking(true)}>
        {label}
      </button>
    );
  return (
    <span className="qb-set-confirm">
      <button
        type="button"
        className="qb-set-button qb-set-danger"
        onClick={() => {
          setAsking(false);
          onConfirm();
        }}
      >
        确认
      </button>
      <span aria-hidden>·</span>
      <button type="button" className="qb-set-button" onClick={() => setAsking(false)}>
        取消
      </button>
    </span>
  );
}
