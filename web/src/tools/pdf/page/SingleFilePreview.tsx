// The large page preview of the rotate and watermark tabs: one page of the first file, turned or
// watermarked as the output will be, with page turning and watermark drag placement.
import { ChevronLeft, ChevronRight, Loader2 } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { useSettings } from "../../../settings/use-settings";
import { selectedPagesForMode } from "../expressions";
import { resolveWatermarkTokens } from "../watermark-options";
import { inRangeMode } from "./logic";
import {
  BLANK_PREVIEW_TEXT,
  capturePointer,
  PagePreview,
  PREVIEW_WIDTH,
  usePagePreview,
} from "./PagePreview";
import type { ThumbnailStore } from "./thumbnails";
import type { PdfPageState } from "./use-pdf-page";
import { useImageSize, usePreviewFont, WatermarkLayer } from "./WatermarkLayer";

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The widest the page box can be and still show the whole page, at most 960 pixels. */
function fitWidth(
  room: { width: number; height: number },
  page: { width: number; height: number },
  rotation: number,
): number | undefined {
  if (room.width <= 0 || room.height <= 0) return undefined;
  const ratio = rotation % 180 ? page.height / page.width : page.width / page.height;
  return Math.max(80, Math.min(room.width, room.height * ratio, PREVIEW_WIDTH));
}

export function SingleFilePreview({ page }: { page: PdfPageState; thumbs: ThumbnailStore }) {
  const { tab, files, params, patch } = page;
  const file = files[0];
  const count = file?.pageCount;
  const [pageNumber, setPageNumber] = useState(1);
  const dateFormat = useSettings().output.dateFormat;
  useEffect(() => setPageNumber(1), [file?.path]);
  const state = usePagePreview(file?.path, Math.min(pageNumber, count ?? pageNumber), page.version);
  const fontReady = usePreviewFont();
  const imageSize = useImageSize(params.watermarkKind === "image" ? params.watermarkImagePath : "");
  const grab = useRef<{ dx: number; dy: number } | null>(null);
  const stage = useRef<HTMLDivElement>(null);
  const [room, setRoom] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = stage.current;
    if (!el) return;
    const measure = () => setRoom({ width: el.clientWidth - 16, height: el.clientHeight - 16 });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const range = inRangeMode(tab, params);
  const applies =
    !range ||
    selectedPagesForMode("range", params.pageRangeExpr, count ?? pageNumber).includes(pageNumber);
  const shown =
    state.status === "ready" ? state.page : state.status === "loading" ? state.last : undefined;

  const rotation = tab === "rotate" && applies ? params.rotateBy : 0;
  const text =
    file && tab === "watermark"
      ? resolveWatermarkTokens(params.watermarkText, {
          fileName: file.name,
          page: pageNumber,
          dateFormat,
        })
      : "";
  const draggable = tab === "watermark" && !params.watermarkTiled;

  return (
    <div className="qb-pdf-large">
      <div className="qb-pdf-large__stage" ref={stage}>
        {state.status === "failed" ? (
          <div className="qb-pdf-large__error">
            PDF 预览失败{state.error ? `：${state.error}` : ""}
          </div>
        ) : shown ? (
          <PagePreview
            page={shown}
            rotation={rotation}
            width={fitWidth(room, shown, rotation)}
            className="qb-pdf-large__page"
            layer={
              tab === "watermark" && applies ? (
                <WatermarkLayer
                  page={shown}
                  params={params}
                  text={text}
                  fontReady={fontReady}
                  imageSize={imageSize}
                  onGrab={(e) => {
                    if (!draggable) return;
                    const svg = (e.currentTarget as SVGElement).ownerSVGElement;
                    const r = svg?.getBoundingClientRect();
                    if (!r) return;
                    grab.current = {
                      dx: (e.clientX - r.left) / r.width - params.watermarkPositionX,
                      dy: (e.clientY - r.top) / r.height - params.watermarkPositionY,
                    };
                    capturePointer(svg, e.pointerId);
                  }}
                />
              ) : undefined
            }
            onLayerPointer={
              draggable
                ? {
                    move: (p) => {
                      const g = grab.current;
                      if (!g) return;
                      patch({
                        watermarkPositionX: clamp01(p.x - g.dx),
                        watermarkPositionY: clamp01(p.y - g.dy),
                      });
                    },
                    up: () => {
                      grab.current = null;
                    },
                  }
                : undefined
            }
          />
        ) : (
          <Loader2 className="qb-spin" size={20} aria-hidden />
        )}
      </div>
      {state.status === "ready" && state.page.blank ? (
        <p className="qb-pdf-warn">{BLANK_PREVIEW_TEXT}</p>
      ) : null}
      {tab === "watermark" ? (
        <p className="qb-pdf-note">
          {params.watermarkKind === "image"
            ? "预览近似，以导出为准"
            : fontReady
              ? "预览字体与导出一致（Noto Sans SC）；拖动水印可改位置"
              : "拖动水印可改位置"}
        </p>
      ) : null}
      <div className="qb-pdf-large__turn">
        <button
          type="button"
          className="qb-control-button"
          aria-label="上一页"
          disabled={pageNumber <= 1}
          onClick={() => setPageNumber((p) => Math.max(1, p - 1))}
        >
          <ChevronLeft size={14} aria-hidden />
        </button>
        <span>{count ? `第 ${pageNumber} / ${count} 页` : "—"}</span>
        <button
          type="button"
          className="qb-control-button"
          aria-label="下一页"
          disabled={!count || pageNumber >= count}
          onClick={() => setPageNumber((p) => Math.min(count ?? p, p + 1))}
        >
          <ChevronRight size={14} aria-hidden />
        </button>
        {files.length > 1 ? <span className="qb-pdf-note">预览第一份：{file?.name}</span> : null}
      </div>
    </div>
  );
}
