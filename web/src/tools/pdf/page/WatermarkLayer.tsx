// The watermark drawn over the preview in page points, turned the way the written file turns it:
// counter-clockwise for a positive angle, text about its centre, images about their lower-left
// corner.
import { useEffect, useState } from "react";

import { convertFileSrc } from "../../../shell-api";
import { CJK_FONT_URL } from "../font";
import { computeTiledWatermarkCenters } from "../watermark";
import {
  clampWatermarkOpacity,
  clampWatermarkPlacement,
  normalizeWatermarkColor,
  resolveWatermarkDrawOrder,
  resolveWatermarkFontSizePt,
} from "../watermark-options";
import type { PdfParams } from "./logic";

const FONT_FAMILY = "QbWatermarkSC";
let fontLoad: Promise<boolean> | null = null;

/** The Chinese font for the preview, loaded once; false when it cannot be had. */
function loadPreviewFont(): Promise<boolean> {
  fontLoad ??= (async () => {
    if (typeof FontFace === "undefined") return false;
    try {
      const face = new FontFace(FONT_FAMILY, `url(${CJK_FONT_URL})`);
      document.fonts.add(await face.load());
      return true;
    } catch {
      return false;
    }
  })();
  return fontLoad;
}

export function usePreviewFont(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    void loadPreviewFont().then((ok) => live && setReady(ok));
    return () => {
      live = false;
    };
  }, []);
  return ready;
}

export const fontFamilyOf = (ready: boolean) =>
  ready ? `${FONT_FAMILY}, sans-serif` : "sans-serif";

let measurer: CanvasRenderingContext2D | null | undefined;
function textWidth(text: string, size: number, family: string): number {
  measurer ??= document.createElement("canvas").getContext("2d");
  if (!measurer) return text.length * size;
  measurer.font = `${size}px ${family}`;
  return measurer.measureText(text).width;
}

export function useImageSize(path: string): { width: number; height: number } | null {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    setSize(null);
    if (!path) return;
    const img = new Image();
    img.onload = () => setSize({ width: img.naturalWidth, height: img.naturalHeight });
    img.src = convertFileSrc(path);
  }, [path]);
  return size;
}

export interface WatermarkLayerProps {
  page: { width: number; height: number };
  params: PdfParams;
  text: string;
  fontReady: boolean;
  imageSize: { width: number; height: number } | null;
  onGrab?: (e: React.PointerEvent) => void;
}

export function WatermarkLayer({
  page,
  params,
  text,
  fontReady,
  imageSize,
  onGrab,
}: WatermarkLayerProps) {
  const W = page.width;
  const H = page.height;
  const cx = W * clampWatermarkPlacement(params.watermarkPositionX);
  const cy = H * clampWatermarkPlacement(params.watermarkPositionY);
  const opacity = clampWatermarkOpacity(params.watermarkOpacity);
  const angle = params.watermarkAngle;
  const blend =
    resolveWatermarkDrawOrder(params.watermarkLayer) === "content-over-watermark"
      ? "multiply"
      : undefined;
  const style = { mixBlendMode: blend } as const;

  if (params.watermarkKind === "image") {
    if (!params.watermarkImagePath || !imageSize) return null;
    const scale = Math.min(0.9, Math.max(0.08, params.watermarkImageScale));
    const w = Math.max(24, Math.min(W, H) * scale);
    const h = (w * imageSize.height) / Math.max(1, imageSize.width);
    const left = cx - w / 2;
    const bottom = cy + h / 2;
    return (
      <g transform={`rotate(${-angle} ${left} ${bottom})`} style={style} opacity={opacity}>
        <image
          href={convertFileSrc(params.watermarkImagePath)}
          x={left}
          y={bottom - h}
          width={w}
          height={h}
          preserveAspectRatio="none"
          className="qb-pdf-wm__grab"
          onPointerDown={onGrab}
        />
      </g>
    );
  }

  if (!text) return null;
  const size = resolveWatermarkFontSizePt(params.watermarkFontSize);
  const family = fontFamilyOf(fontReady);
  const color = normalizeWatermarkColor(params.watermarkColor);
  const one = (x: number, y: number, key: string, grab: boolean) => (
    <text
      key={key}
      x={x}
      y={y}
      fontSize={size}
      fontFamily={family}
      fill={color}
      textAnchor="middle"
      dominantBaseline="central"
      transform={`rotate(${-angle} ${x} ${y})`}
      className={grab ? "qb-pdf-wm__grab" : undefined}
      onPointerDown={grab ? onGrab : undefined}
    >
      {text}
    </text>
  );
  if (params.watermarkTiled) {
    const centers = computeTiledWatermarkCenters(
      { width: W, height: H },
      textWidth(text, size, family),
      size,
      params.watermarkTileDensity,
    );
    return (
      <g opacity={opacity} style={style}>
        {centers.map((c, i) => one(c.x, H - c.y, String(i), false))}
      </g>
    );
  }
  return (
    <g opacity={opacity} style={style}>
      {one(cx, cy, "one", true)}
    </g>
  );
}
