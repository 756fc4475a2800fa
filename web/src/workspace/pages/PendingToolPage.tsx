// The page of a tool whose own page is not built yet: it already takes the tool's files, the
// processing itself is announced as coming.
import { ArrowLeft } from "lucide-react";
import { useState } from "react";

import { useDropHandoff, useWorkspaceEscapeBack } from "../../kit/hooks";
import { StatusSection } from "../../kit/layout/InspectorBlocks";
import { type FileItem, FileDropUploader, planAdd } from "../../kit/uploader";
import { useTaskRedoOnMount } from "../../tasks";
import { COMING_SOON_MARK, findTool } from "../catalogue";
import { comingSoonText } from "../PlaceholderPage";
import { toolFileTypes } from "./tool-files";
import "../../kit/layout/layout.css";
import "./pending-tool-page.css";

export function PendingToolPage({ toolId, onBack }: { toolId: string; onBack: () => void }) {
  const tool = findTool(toolId);
  const title = tool?.name ?? toolId;
  const accept = toolFileTypes(toolId);
  const [files, setFiles] = useState<FileItem[]>([]);

  // Hand-overs bring the paths as they were: only what the tool takes joins the list, once.
  const add = (items: FileItem[]) =>
    setFiles((prev) => {
      const plan = planAdd({
        paths: items.map((i) => i.path),
        accept,
        existing: prev.map((f) => f.path),
      });
      const fresh = plan.add.flatMap((path) => items.find((i) => i.path === path) ?? []);
      return fresh.length > 0 ? [...prev, ...fresh] : prev;
    });
  useDropHandoff(toolId, add);
  useTaskRedoOnMount(toolId, (items) => add(items));
  useWorkspaceEscapeBack(onBack, files.length === 0);

  return (
    <div className="qb-pending-tool">
      <header className="qb-tool-header qb-pending-tool__header">
        <button type="button" className="qb-tool-header-back" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden />
          返回
        </button>
        <h1 className="qb-tool-header-title">{title}</h1>
        {tool?.description && (
          <span className="qb-pending-tool__description">{tool.description}</span>
        )}
      </header>
      <main className="qb-pending-tool__body">
        {accept !== undefined && (
          <FileDropUploader
            files={files}
            accept={accept}
            reorderable
            fillHeight
            onAdd={(items) => setFiles((prev) => [...prev, ...items])}
            onRemove={(id) => setFiles((prev) => prev.filter((f) => f.id !== id))}
            onReorder={(ids) =>
              setFiles((prev) => ids.flatMap((id) => prev.filter((f) => f.id === id)))
            }
          />
        )}
        <StatusSection
          variant="neutral"
          title={COMING_SOON_MARK}
          description={comingSoonText(toolId, title)}
        />
      </main>
    </div>
  );
}
