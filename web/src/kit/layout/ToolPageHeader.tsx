// The header of a tool page: the way back to the workspace, the tool's name, whatever the page
// puts beside it, and the search shortcut that leads home.
import { ArrowLeft, Search } from "lucide-react";
import type { ReactNode } from "react";

import { shortcutLabel } from "../../settings";
import { useSettings } from "../../settings/use-settings";

import "./layout.css";

export interface ToolPageHeaderProps {
  title: string;
  onBack: () => void;
  children?: ReactNode;
}

export function ToolPageHeader({ title, onBack, children }: ToolPageHeaderProps) {
  const { searchShortcut, searchShortcutKey } = useSettings().behavior;
  return (
    <header className="qb-tool-header">
      <button
        type="button"
        className="qb-tool-header-back"
        title="返回工作台"
        aria-label="返回工作台"
        onClick={onBack}
      >
        <ArrowLeft size={16} aria-hidden="true" />
        <span>返回</span>
      </button>
      <h1 className="qb-tool-header-title">{title}</h1>
      <div className="qb-tool-header-extra">{children}</div>
      {searchShortcut ? (
        <span className="qb-tool-header-hint" title="回工作台搜索工具">
          <Search size={13} aria-hidden="true" />
          <kbd>{shortcutLabel(searchShortcutKey)}</kbd>
        </span>
      ) : null}
    </header>
  );
}
