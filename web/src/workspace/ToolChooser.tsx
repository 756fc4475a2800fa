// Asks which tool should take files that arrived from outside.
import { useEffect, useState } from "react";

import { DialogFrame } from "../kit/dialog";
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
