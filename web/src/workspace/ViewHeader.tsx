// The head of a workspace view: back to home, the title and its line, the view's own controls.
import { ArrowLeft, Search } from "lucide-react";
import type { ReactNode, Ref } from "react";

import { useSettings } from "../settings/use-settings";
import { shortcutLabel } from "../settings/shortcut";
import "./views.css";

export function ViewHeader({
  title,
  line,
  onBack,
  children,
}: {
  title: string;
  line: string;
  onBack: () => void;
  children?: ReactNode;
}) {
  return (
    <header className="qb-view-header">
      <button type="button" className="qb-view-back" title="返回工作台" onClick={onBack}>
        <ArrowLeft size={16} aria-hidden="true" />
      </button>
      <div className="qb-view-heading">
        <h1>{title}</h1>
        <p>{line}</p>
      </div>
      <div className="qb-view-controls">{children}</div>
    </header>
  );
}

/** The home search key, as a hint that it leads back home. */
export function SearchKeyHint() {
  const { searchShortcut, searchShortcutKey } = useSettings().behavior;
  if (!searchShortcut) return null;
  return (
    <kbd className="qb-view-kbd" title="回到工作台搜索">
      {shortcutLabel(searchShortcutKey)}
    </kbd>
  );
}

/** A segmented choice of the view's tabs, each with its count when above 0. */
export function ViewTabs<T extends string>({
  tabs,
  value,
  onChange,
}: {
  tabs: readonly { id: T; label: string; count?: number }[];
  value: T;
  onChange: (id: T) => void;
}) {
  return (
    <div className="qb-view-tabs" role="tablist">
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={value === t.id}
          className="qb-view-tab"
          onClick={() => onChange(t.id)}
        >
          {t.label}
          {t.count !== undefined && t.count > 0 && <span className="qb-view-count">{t.count}</span>}
        </button>
      ))}
    </div>
  );
}

export function EmptyState({ title, hint }: { title: string; hint: string }) {
  return (
    <div className="qb-view-empty">
      <p className="qb-view-empty-title">{title}</p>
      <p className="qb-view-empty-hint">{hint}</p>
    </div>
  );
}

export function ViewSearch({
  value,
  onChange,
  placeholder,
  inputRef,
  className,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  inputRef?: Ref<HTMLInputElement>;
  className?: string;
}) {
  return (
    <label className={`qb-view-search${className ? ` ${className}` : ""}`}>
      <Search size={14} aria-hidden="true" />
      <input
        ref={inputRef}
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder.replace(/…$/, "")}
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}
