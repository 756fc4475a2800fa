// Scripted checks (browser suites, the real window) mount the viewer, the zoom bar and the print
// dialog on their own, the way the PDF pages will.
import { useState } from "react";
import { createRoot, type Root } from "react-dom/client";

import { renderLargePreview } from "./large-preview";
import { PageViewer, type ViewerPage } from "./PageViewer";
import { PrintDialog } from "./PrintDialog";
import type { PrintFile } from "./print";
import { ZoomBar } from "./ZoomBar";

export { printPdfFiles } from "./print";

let mounted: { root: Root; host: HTMLElement } | null = null;

function mount(node: React.ReactNode): void {
  unmount();
  const host = document.createElement("div");
  host.dataset.qbScripted = "";
  document.body.append(host);
  const root = createRoot(host);
  mounted = { root, host };
  root.render(node);
}

export function unmount(): void {
  mounted?.root.unmount();
  mounted?.host.remove();
  mounted = null;
}

/** What the mounted component reported (and which sharp pages are ready), newest last. */
export const events: string[] = [];

const recordedRender = async (path: string, pageNumber: number) => {
  const url = await renderLargePreview(path, pageNumber);
  events.push(`rendered ${pageNumber}`);
  return url;
};

export function showViewer(pages: ViewerPage[], startIndex: number, hint?: string): void {
  events.length = 0;
  mount(
    <PageViewer
      pages={pages}
      startIndex={startIndex}
      hint={hint}
      render={recordedRender}
      onIndexChange={(i) => events.push(`index ${i}`)}
      onClose={() => {
        events.push("close");
        unmount();
      }}
    />,
  );
}

function ZoomBarHarness() {
  const [zoom, setZoom] = useState(100);
  return (
    <div
      style={{
        position: "fixed",
        left: "50%",
        bottom: 32,
        transform: "translateX(-50%)",
        zIndex: 900,
        padding: 16,
        borderRadius: 12,
        background: "rgb(var(--qb-bg-surface))",
        boxShadow: "var(--qb-shadow-pop)",
      }}
    >
      <ZoomBar value={zoom} onChange={setZoom} onFitWidth={() => setZoom(150)} />
      <output data-zoom={zoom} />
    </div>
  );
}

export function showZoomBar(): void {
  mount(<ZoomBarHarness />);
}

export function showPrintDialog(files: PrintFile[]): void {
  events.length = 0;
  mount(
    <PrintDialog
      open
      files={files}
      onClose={() => {
        events.push("close");
        unmount();
      }}
    />,
  );
}
