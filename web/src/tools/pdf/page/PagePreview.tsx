// One page rendered 960 pixels wide, with a layer on top in the page's own units (points of the
// page as viewed), so what is drawn there lands where the written file puts it.
import { type ReactNode, useEffect, useState } from "react";

import { canvasPort } from "../../../canvas/port";
import { base64, releaseCanvas, renderSinglePage } from "../render";

export const PREVIEW_WIDTH = 960;
const PREVIEW_QUALITY = 0.92;
export const BLANK_PREVIEW_TEXT = "该页预览疑似空白，可能是源 PDF 空白页或当前渲染未能显示内容";

export interface RenderedPreview {
  url: string;
  /** Points of the page as viewed. */
  width: number;
  height: number;
  blank: boolean;
}

/** The page as a JPEG data address at 960 pixels wide. */
export async function renderPreview(path: string, pageNumber: number): Promise<RenderedPreview> {
  const r = await renderSinglePage(path, pageNumber, PREVIEW_WIDTH);
  try {
    const jpeg = await canvasPort.encode(r.canvas, "image/jpeg", PREVIEW_QUALITY);
    if (!jpeg) throw new Error("PDF 预览失败");
    return {
      url: `data:image/jpeg;base64,${base64(jpeg)}`,
      width: r.width,
      height: r.height,
      blank: r.isLikelyBlank,
    };
  } finally {
    releaseCanvas(r.canvas);
  }
}

export type PreviewState =
  | { status: "loading"; last?: RenderedPreview }
  | { status: "ready"; page: RenderedPreview }
  | { status: "failed"; error: string };

export function usePagePreview(path: string | undefined, pageNumber: number, version: number) {
  const [state, setState] = useState<PreviewState>({ status: "loading" });
  useEffect(() => {
    if (!path) return;
    let live = true;
    setState((s) => ({ status: "loading", last: s.status === "ready" ? s.page : undefined }));
    renderPreview(path, pageNumber).then(
      (page) => live && setState({ status: "ready", page }),
      (e) =>
        live &&
        setState({ status: "failed", error: e instanceof Error && e.message ? e.message : "" }),
    );
    return () => {
      live = false;
    };
  }, [path, pageNumber, version]);
  return state;
}

export interface PagePreviewProps {
  page: RenderedPreview;
  /** A preview turn in degrees clockwise. */
  rotation?: number;
  /** CSS width of the page box. */
  width?: number | string;
  /** Drawn over the page in its points (y down). */
  layer?: ReactNode;
  onLayerPointer?: {
    down?: (p: { x: number; y: number }, e: React.PointerEvent<SVGSVGElement>) => void;
    move?: (p: { x: number; y: number }, e: React.PointerEvent<SVGSVGElement>) => void;
    up?: (p: { x: number; y: number }, e: React.PointerEvent<SVGSVGElement>) => void;
  };
  className?: string;
}

/** A pointer's place as shares of the page from its top left. */
function shareOf(e: React.PointerEvent<SVGSVGElement>): { x: number; y: number } {
  const r = e.currentTarget.getBoundingClientRect();
  return {
    x: r.width > 0 ? (e.clientX - r.left) / r.width : 0,
    y: r.height > 0 ? (e.clientY - r.top) / r.height : 0,
  };
}

export function PagePreview({
  page,
  rotation = 0,
  width,
  layer,
  onLayerPointer,
  className,
}: PagePreviewProps) {
  const turned = rotation % 180 !== 0;
  // A page turned a quarter takes a box of the turned shape; the page sits in its middle.
  const ratio = turned ? page.height / page.width : page.width / page.height;
  return (
    <div
      className={className ? `qb-pdf-preview ${className}` : "qb-pdf-preview"}
      style={{ width, aspectRatio: `${ratio}` }}
      data-turned={turned || undefined}
    >
      <div
        className="qb-pdf-preview__page"
        style={{
          width: turned ? `${(page.width / page.height) * 100}%` : "100%",
          aspectRatio: `${page.width} / ${page.height}`,
          transform: rotation ? `translate(-50%, -50%) rotate(${rotation}deg)` : undefined,
          position: rotation ? "absolute" : undefined,
          left: rotation ? "50%" : undefined,
          top: rotation ? "50%" : undefined,
        }}
      >
        <img src={page.url} alt="" draggable={false} />
        {layer || onLayerPointer ? (
          <svg
            className="qb-pdf-preview__layer"
            viewBox={`0 0 ${page.width} ${page.height}`}
            preserveAspectRatio="none"
            onPointerDown={(e) => onLayerPointer?.down?.(shareOf(e), e)}
            onPointerMove={(e) => onLayerPointer?.move?.(shareOf(e), e)}
            onPointerUp={(e) => onLayerPointer?.up?.(shareOf(e), e)}
          >
            {layer}
          </svg>
        ) : null}
      </div>
    </div>
  );
}

/** Keeps a drag's moves coming to `el`; a pointer the element cannot capture is left alone. */
export function capturePointer(el: Element | null | undefined, pointerId: number): void {
  try {
    el?.setPointerCapture(pointerId);
  } catch {
    // A pointer that is no longer active: the moves still arrive while it stays over the page.
  }
}
