// Asks which tool should take files that arrived from outside.
import { type ReactNode, useEffect, useState } from "react";

import type { DroppedRoute } from "./ops";

const CONVERTER_MISSING = " · 要先装一下";

export function ToolChooser({
  route,
  converterInstalled,
  onChoose,
  onClose,
}: {
  route: Extract<DroppedRoute, { mode: "choose" }>;
  converterInstalled: () => Promise<boolean>;
  onChoose: (toolId: string) => void;
  onClose: () => void;
}) {
  const needsConverter = route.candidates.some((c) => c.needsExtension === "markitdown");
  const [converterMissing, setConverterMissing] = useState(false);

  useEffect(() => {
    if (!needsConverter) return;
    let gone = false;
    converterInstalled().then(
      (installed) => !gone && setConverterMissing(!installed),
      () => !gone && setConverterMissing(true),
    );
    return () => {
      gone = true;
    };
  }, [needsConverter, converterInstalled]);

  return (
    <DialogFrame open onClose={onClose} title="想让我怎么处理这些文件？" className="qb-chooser">
      <div className="qb-chooser-grid">
        {route.candidates.map((c) => (
          <button
            type="button"
            key={c.actionId}
            className="qb-chooser-option"
            onClick={() => onChoose(c.toolId)}
          >
            {c.label}
            {c.needsExtension && converterMissing ? CONVERTER_MISSING : ""}
          </button>
        ))}
      </div>
      <div className="qb-chooser-actions">
        <button type="button" className="qb-chooser-cancel" onClick={onClose}>
          取消
        </button>
      </div>
    </DialogFrame>
  );
}

function DialogFrame({
  open,
  onClose,
  title,
  children,
  className,
}: {
  open: boolean;
  onClose?: () => void;
  title?: string;
  children: ReactNode;
  className?: string;
}) {
  if (!open) return null;
  return (
    <div
      className="qb-dialog-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`qb-dialog ${className ?? ""}`}
      >
        {title && <h2 className="qb-dialog-title">{title}</h2>}
        {children}
      </div>
    </div>
  );
}
