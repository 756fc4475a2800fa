import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

import "./controls.css";

export interface PanelSwitchProps {
  /** A change of key swaps the panel with a transition. */
  switchKey: string;
  children: ReactNode;
  mode?: "slide" | "fade";
  /** How long the old panel takes to fade out, in milliseconds. */
  exitMs?: number;
  className?: string;
}

export function PanelSwitch({
  switchKey,
  children,
  mode = "slide",
  exitMs = 160,
  className,
}: PanelSwitchProps) {
  const shownKey = useRef(switchKey);
  const shownContent = useRef(children);
  const [leaving, setLeaving] = useState<{ key: string; content: ReactNode } | null>(null);

  // Runs before the content ref below takes the new children, so the old panel is still at hand.
  useLayoutEffect(() => {
    if (shownKey.current === switchKey) return;
    setLeaving({ key: shownKey.current, content: shownContent.current });
    shownKey.current = switchKey;
    const timer = setTimeout(() => setLeaving(null), exitMs);
    return () => clearTimeout(timer);
  }, [switchKey, exitMs]);
  useLayoutEffect(() => {
    shownContent.current = children;
  });

  return (
    <div className={`qb-panel-switch${className ? ` ${className}` : ""}`}>
      {leaving && (
        <div
          key={`leaving:${leaving.key}`}
          className="qb-panel-switch__pane qb-panel-switch__leave"
          style={{ animationDuration: `${exitMs}ms` }}
          aria-hidden
          inert
        >
          {leaving.content}
        </div>
      )}
      <div
        key={`shown:${switchKey}`}
        className={`qb-panel-switch__pane qb-panel-switch__enter--${mode}`}
      >
        {children}
      </div>
    </div>
  );
}
