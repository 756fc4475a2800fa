// The page of each tool view, loaded when first opened.
import { type ComponentType, lazy, type ReactNode, Suspense, useState } from "react";

import { TOOLS } from "./catalogue";
import { setPendingDrop, takePendingToolHandoff } from "./handoffs";
import type { WorkspaceOps } from "./ops";
import { PlaceholderPage } from "./PlaceholderPage";

/** Files the workspace holds for the recognition, images-to-PDF and layout views. */
export interface ToolHandoffs {
  pdfImages?: string[];
  ocr?: string[];
  markdown?: string[];
  /** The folder a workflow hands over with those files. */
  outputDir?: string;
}

interface PendingPageProps {
  toolId: string;
  onBack: () => void;
}

// Tools whose own page is not built yet share one page that takes their files.
const PendingToolPage = lazy(() =>
  import("./pages/PendingToolPage").then((m) => ({ default: m.PendingToolPage })),
);

const officePage = <K extends string>(
  load: () => Promise<Record<K, ComponentType<never>>>,
  name: K,
) => lazy(() => load().then((m) => ({ default: m[name] as ComponentType<OfficePageProps> })));
const loadSheetPages = () => import("../tools/office/SheetPages");
const loadOfficePages = () => import("../tools/office/OfficePages");

interface OfficePageProps {
  onBack: () => void;
  kind?: string;
  openTextTools?: WorkspaceOps["openTextTools"];
  /** Files a workflow handed over, with their folder. */
  handoff?: { filePaths: string[]; outputDir: string };
}

// Tools with their own page, by the catalogue's page name.
const OWN_PAGES: Record<string, ComponentType<OfficePageProps>> = {
  ExcelToCsvPage: officePage(loadSheetPages, "ExcelToCsvPage"),
  ExcelMergePage: officePage(loadSheetPages, "ExcelMergePage"),
  ExcelSplitPage: officePage(loadSheetPages, "ExcelSplitPage"),
  PdfToWordPage: officePage(loadOfficePages, "PdfToWordPage"),
  OfficePage: officePage(loadOfficePages, "OfficePage"),
  ImageCleanupPage: lazy(() =>
    import("../tools/cleanup/ImageCleanupPage").then((m) => ({ default: m.ImageCleanupPage })),
  ),
  MarkdownPage: lazy(() =>
    import("../tools/markdown/MarkdownPage").then((m) => ({ default: m.MarkdownPage })),
  ),
  PdfPage: lazy(() => import("../tools/pdf/page/PdfPage").then((m) => ({ default: m.PdfPage }))),
  MarkitdownPage: lazy(() =>
    import("../tools/markitdown/MarkitdownPage").then((m) => ({ default: m.MarkitdownPage })),
  ),
  PdfEditPage: lazy(() =>
    import("../tools/pdf/page/PdfEditPage").then((m) => ({ default: m.PdfEditPage })),
  ),
};

const RenamePage = lazy(() =>
  import("../tools/rename/RenamePage").then((m) => ({ default: m.RenamePage })),
);
const ImageCompressPage = lazy(() =>
  import("../tools/image/ImageCompressPage").then((m) => ({ default: m.ImageCompressPage })),
);
const ImageFormatPage = lazy(() =>
  import("../tools/image/ImageFormatPage").then((m) => ({ default: m.ImageFormatPage })),
);

const OcrPage = lazy(() => import("../tools/ocr/OcrPage").then((m) => ({ default: m.OcrPage })));

const TextToolsPage = lazy(() =>
  import("../tools/text/TextToolsPage").then((m) => ({ default: m.TextToolsPage })),
);

/** The hand-over each of those views takes. */
export const HANDOFF_KEYS: ReadonlyMap<string, "pdfImages" | "ocr" | "markdown"> = new Map([
  ["pdf.images", "pdfImages"],
  ["ocr", "ocr"],
  ["doc.markdown", "markdown"],
]);

function handoffOf(view: string, handoffs: ToolHandoffs): string[] | undefined {
  const key = HANDOFF_KEYS.get(view);
  return key && handoffs[key];
}

/**
 * The pages know only dropped files: files held by the workspace, and the rename and workflow
 * hand-overs, are handed to them that way, before the page mounts.
 */
function HandoffPage({
  toolId,
  paths,
  onBack,
  page: Page,
  kind,
  openTextTools,
  outputDir,
}: PendingPageProps & {
  paths?: string[];
  page?: ComponentType<OfficePageProps>;
  kind?: string;
  openTextTools?: WorkspaceOps["openTextTools"];
  outputDir?: string;
}) {
  useState(() => {
    const held = paths ?? takePendingToolHandoff(toolId)?.filePaths;
    if (held) setPendingDrop({ toolId, paths: held });
  });
  return Page ? (
    <Page
      onBack={onBack}
      kind={kind}
      openTextTools={openTextTools}
      handoff={paths && outputDir ? { filePaths: paths, outputDir } : undefined}
    />
  ) : (
    <PendingToolPage toolId={toolId} onBack={onBack} />
  );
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
      {view === "file.rename" ? (
        // Batch rename takes its hand-over itself: it carries a rule patch besides the files.
        <RenamePage key={view} onBack={ops.back} />
      ) : tool?.page === "OcrPage" ? (
        <OcrPage
          key={view}
          onBack={ops.back}
          openTextTools={ops.openTextTools}
          handoff={handoffs.ocr && { filePaths: handoffs.ocr }}
        />
      ) : tool?.page === "TextToolsPage" ? (
        <TextToolsPage
          key={view}
          tab={tool.tab === "invoice" ? "invoice" : "clean"}
          onBack={ops.back}
        />
      ) : view === "image.compress" ? (
        <ImageCompressPage onBack={ops.back} onHandoff={ops.openImageCompressHandoff} />
      ) : view === "image.format" ? (
        <ImageFormatPage onBack={ops.back} />
      ) : tool ? (
        <HandoffPage
          key={view}
          toolId={tool.id}
          paths={handoffOf(view, handoffs)}
          onBack={ops.back}
          page={tool.page ? OWN_PAGES[tool.page] : undefined}
          kind={tool.tab}
          openTextTools={ops.openTextTools}
          outputDir={handoffs.outputDir}
        />
      ) : (
        <PlaceholderPage id={view} onBack={ops.back} />
      )}
    </Suspense>
  );
}

/** A view whose content comes later: its name and the way back. */
export function LaterView({
  title,
  onBack,
  children,
}: {
  title: string;
  onBack: () => void;
  children?: ReactNode;
}) {
  return (
    <section className="qb-later-view">
      <header>
        <button type="button" onClick={onBack} title="返回工作台">
          返回
        </button>
        <h1>{title}</h1>
      </header>
      {children}
    </section>
  );
}
