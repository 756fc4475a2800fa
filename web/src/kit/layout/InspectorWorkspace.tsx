// A tool page's two panes: its content on the left and a collapsible, resizable inspector on the
// right.
import { PanelRightClose, PanelRightOpen } from "lucide-react";
import { type KeyboardEvent, type PointerEvent, type ReactNode, useRef, useState } from "react";

import { shortcutLabel } from "../../settings";
import {
  clampInspectorWidth,
  INSPECTOR_DEFAULT_WIDTH,
  INSPECTOR_KEY_STEP,
  INSPECTOR_MAX_WIDTH,
  INSPECTOR_MIN_WIDTH,
  useInspectorShortcutKey,
  useInspectorWidth,
} from "./inspector-state";

import "./layout.css";

export interface InspectorWorkspaceProps {
  title: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  main: ReactNode;
  inspector: ReactNode;
  /** Draws the eye to the inspector (or to its tab while collapsed). */
  highlight?: boolean;
  className?: string;
}

export function InspectorWorkspace({
  title,
  open,
  onOpenChange,
  main,
  inspector,
  highlight = false,
  className,
}: InspectorWorkspaceProps) {
  const [storedWidth, storeWidth] = useInspectorWidth();
  // While dragging, the width lives here and is stored once on release.
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const drag = useRef<{ x: number; width: number; pointer: number } | null>(null);
  const shortcut = useInspectorShortcutKey();
  const width = dragWidth ?? storedWidth;

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    // No text selection while dragging; that also skips the focus a press would give.
    e.preventDefault();
    e.currentTarget.focus({ preventScroll: true });
    drag.current = { x: e.clientX, width: storedWidth, pointer: e.pointerId };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDragWidth(storedWidth);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    // The panel sits on the right: moving left makes it wider.
    setDragWidth(clampInspectorWidth(d.width + (d.x - e.clientX)));
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    drag.current = null;
    storeWidth(clampInspectorWidth(d.width + (d.x - e.clientX)));
    setDragWidth(null);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next =
      e.key === "ArrowLeft"
        ? width + INSPECTOR_KEY_STEP
        : e.key === "ArrowRight"
          ? width - INSPECTOR_KEY_STEP
          : e.key === "Home"
            ? INSPECTOR_DEFAULT_WIDTH
            : null;
    if (next === null) return;
    e.preventDefault();
    storeWidth(next);
  };

  const collapseTip = `收起${title}${shortcut === null ? "" : `（${shortcutLabel(shortcut)}）`}`;
  const classes = ["qb-inspector-ws", className].filter(Boolean).join(" ");

  return (
    <div className={classes} data-inspector-open={open} data-highlight={highlight || undefined}>
      <div className="qb-inspector-ws-main">{main}</div>
      {open ? (
        <>
          <div
            className="qb-inspector-separator"
            role="separator"
            aria-orientation="vertical"
            aria-label={`调整${title}宽度（双击恢复默认）`}
            aria-valuenow={width}
            aria-valuemin={INSPECTOR_MIN_WIDTH}
            aria-valuemax={INSPECTOR_MAX_WIDTH}
            title="拖拽调整宽度 · 双击恢复默认"
            tabIndex={0}
            data-dragging={dragWidth !== null || undefined}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
            onDoubleClick={() => storeWidth(INSPECTOR_DEFAULT_WIDTH)}
            onKeyDown={onKeyDown}
          />
          <aside className="qb-inspector" style={{ width }} aria-label={title}>
            <header className="qb-inspector-header">
              <h2 className="qb-inspector-title">{title}</h2>
              <button
                type="button"
                className="qb-icon-button"
                title={collapseTip}
                aria-label={collapseTip}
                onClick={() => onOpenChange(false)}
              >
                <PanelRightClose size={16} aria-hidden="true" />
              </button>
            </header>
            <div className="qb-inspector-body">{inspector}</div>
          </aside>
        </>
      ) : (
        <button
          type="button"
          className="qb-inspector-tab"
          title={`展开${title}`}
          aria-label={`展开${title}`}
          onClick={() => onOpenChange(true)}
        >
          <PanelRightOpen size={16} aria-hidden="true" />
          <span className="qb-inspector-tab-text">展开{title}</span>
        </button>
      )}
    </div>
  );
}
