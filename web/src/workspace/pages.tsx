// The page of each tool view, loaded when first opened.
import { lazy, Suspense, useState } from "react";

import { TOOLS } from "./catalogue";
import { setPendingDrop, takePendingToolHandoff } from "./handoffs";
import type { WorkspaceOps } from "./ops";
import { PlaceholderPage } from "./PlaceholderPage";

/** Files the workspace holds for the recognition, images-to-PDF and layout views. */
export interface ToolHandoffs {
  pdfImages?: string[];
  ocr?: string[];
  markdown?: string[];
}

interface PendingPageProps {
  toolId: string;
  onBack: () => void;
}

// Tools whose own page is not built yet share one page that takes their files.
const PendingToolPage = lazy(() =>
  import("./pages/PendingToolPage").then((m) => ({ default: m.PendingToolPage })),
);

/** The hand-over each of those views takes. */
export const HANDOFF_KEYS: ReadonlyMap<string, keyof ToolHandoffs> = new Map([
  ["pdf.images", "pdfImages"],
  ["ocr", "ocr"],
  ["doc.markdown", "markdown"],
]);

function handoffOf(view: string, handoffs: ToolHandoffs): string[] | undefined {
  const key = HANDOFF_KEYS.get(view);
  return key && handoffs[key];
}

/**
 * The pending page knows only dropped files: files held by the workspace, and the rename
 * hand-over, are handed to it that way.
 */
function PendingPage({ toolId, paths, onBack }: PendingPageProps & { paths?: string[] }) {
  useState(() => {
    const held = paths ?? takePendingToolHandoff(toolId)?.filePaths;
    if (held) setPendingDrop({ toolId, paths: held });
  });
  return <PendingToolPage toolId={toolId} onBack={onBack} />;
}

export function ToolPage({
  view,
  ops,
  handoffs,
}: {
  view: string;
  ops: WorkspaceOps;
  handoffs: ToolHandoffs;
}) {
  const tool = TOOLS.find((t) => t.view === view);
  return (
    <Suspense fallback={<div className="qb-tool-loading">加载工具…</div>}>
      {tool ? (
        <PendingPage
          key={view}
          toolId={tool.id}
          paths={handoffOf(view, handoffs)}
          onBack={ops.back}
        />
      ) : (
        <PlaceholderPage id={view} onBack={ops.back} />
      )}
    </Suspense>
  );
}

/** A view whose content comes later: its name and the way back. */
export function LaterView({ title, onBack }: { title: string; onBack: () => void }) {
  return (
    <section className="qb-later-view">
      <header>
        <button type="button" onClick={onBack} title="返回工作台">
          返回
        </button>
        <h1>{title}</h1>
      </header>
    </section>
  );
}
