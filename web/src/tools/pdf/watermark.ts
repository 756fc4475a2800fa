// Text and image watermarks, drawn on each target page as it is viewed (turned and cropped
// pages included), over or under the page's content.
import {
  degrees,
  PDFArray,
  type PDFDocument,
  type PDFFont,
  type PDFImage,
  PDFName,
  type PDFPage,
  PDFRef,
  rgb,
  StandardFonts,
} from "@cantoo/pdf-lib";
import { loadMutablePdf, savePdf } from "./document";
import { embedCjkFont } from "./font";
import { DECODE_FAILED_MESSAGE } from "./raster-image";
import { onViewedPage } from "./viewed-page";
import {
  clampWatermarkAngle,
  clampWatermarkOpacity,
  clampWatermarkPlacement,
  DEFAULT_WATERMARK_IMAGE_SCALE,
  normalizeWatermarkColor,
  parseWatermarkColor,
  type WatermarkLayer,
  type WatermarkTileDensity,
} from "./watermark-options";

export const EMPTY_WATERMARK_MESSAGE = "请填写水印文字或选择水印图片";
export const TILED_IMAGE_MESSAGE = "图片水印暂不支持平铺，请关闭平铺或改用文字水印";
export const CJK_FONT_MISSING_MESSAGE =
  "水印含中文但未加载字体文件（NotoSansSC-Regular.otf）。请恢复该字体文件，或重新安装砚帆后再试。";
export const pageOutOfRangeMessage = (n: number) => `页码超出范围（共 ${n} 页）`;

const CJK = /[\u3400-\u9fff\uf900-\ufaff]/;

export interface WatermarkImage {
  bytes: Uint8Array;
  format: "png" | "jpg";
  scale?: number;
}

export interface WatermarkOptions {
  source: { name: string; bytes: Uint8Array };
  text?: string;
  image?: WatermarkImage;
  fontBytes?: Uint8Array | null;
  opacity?: number;
  fontSize?: number;
  angle?: number;
  color?: string;
  layer?: WatermarkLayer;
  placement?: { x: number; y: number };
  /** Zero-based, in the order given; all pages when absent. */
  pageIndices?: number[];
  tiled?: boolean;
  tileDensity?: WatermarkTileDensity;
  /** The text of one page (tokens resolved); the plain text where absent. */
  pageText?: (pageIndex: number) => string;
}

type Size = { width: number; height: number };
type Point = { x: number; y: number };

/** Centres of the tiled grid, from the top left corner row by row, in page points. */
export function computeTiledWatermarkCenters(
  page: Size,
  textWidth: number,
  fontSize: number,
  density: WatermarkTileDensity = "normal",
): Point[] {
  const d = density === "dense" ? 0.72 : 1;
  const sx = Math.max(1.8 * textWidth, 3 * fontSize) * d;
  const sy = Math.max(2.8 * fontSize, 0.65 * sx) * d;
  const centers: Point[] = [];
  if (!(sx > 0) || !(sy > 0)) return centers;
  for (let r = 0; ; r++) {
    const y = page.height - sy * (r + 0.5);
    if (y < -sy / 2) break;
    for (let c = 0; ; c++) {
      const x = sx * (c + 0.5);
      if (x > page.width + sx / 2) break;
      centers.push({ x, y });
    }
  }
  return centers;
}

interface TextStyle {
  font: PDFFont;
  size: number;
  angle: number;
  color: { r: number; g: number; b: number };
  opacity: number;
}

/** The text's box turned about its centre by the angle, counter-clockwise. */
function drawTextAround(page: PDFPage, text: string, center: Point, s: TextStyle): void {
  const w = s.font.widthOfTextAtSize(text, s.size);
  const h = s.size;
  const a = (s.angle * Math.PI) / 180;
  page.drawText(text, {
    x: center.x - (w / 2) * Math.cos(a) + (h / 2) * Math.sin(a),
    y: center.y - (w / 2) * Math.sin(a) - (h / 2) * Math.cos(a),
    size: s.size,
    font: s.font,
    color: rgb(s.color.r, s.color.g, s.color.b),
    opacity: s.opacity,
    rotate: degrees(s.angle),
  });
}

export function drawTiledWatermarkOnPage(
  page: PDFPage,
  view: Size,
  text: string,
  style: TextStyle,
  density: WatermarkTileDensity,
): void {
  const w = style.font.widthOfTextAtSize(text, style.size);
  for (const c of computeTiledWatermarkCenters(view, w, style.size, density)) {
    drawTextAround(page, text, c, style);
  }
}

/**
 * An image sized from the shorter side, centred on the placement, turned about its lower-left
 * corner. Used by watermarks and stamps.
 */
export function drawPlacedImageOnPage(
  page: PDFPage,
  view: Size,
  image: PDFImage,
  o: { scale: number; placement: Point; angle: number; opacity: number },
): void {
  const share = Math.min(0.9, Math.max(0.08, Number.isFinite(o.scale) ? o.scale : 0.28));
  const width = Math.max(24, Math.min(view.width, view.height) * share);
  const height = (width * image.height) / image.width;
  const cx = view.width * clampWatermarkPlacement(o.placement.x);
  const cy = view.height * (1 - clampWatermarkPlacement(o.placement.y));
  page.drawImage(image, {
    x: cx - width / 2,
    y: cy - height / 2,
    width,
    height,
    opacity: Math.min(1, Math.max(0, o.opacity)),
    rotate: degrees(o.angle),
  });
}

/**
 * Runs `draw` so that what it adds paints first: its new content streams go before the page's
 * own, so the old content covers the watermark.
 */
export function drawWatermarkBehindPageContent(page: PDFPage, draw: () => void): void {
  page.node.normalize();
  const before = page.node.Contents();
  const oldCount = before instanceof PDFArray ? before.size() : 0;
  // A fresh stream, so nothing drawn here lands in a stream that is already in the list.
  page.resetPosition();
  draw();
  const all = page.node.Contents();
  if (!(all instanceof PDFArray)) return;
  const refs = all.asArray().filter((r): r is PDFRef => r instanceof PDFRef);
  page.node.set(
    PDFName.Contents,
    page.doc.context.obj([...refs.slice(oldCount), ...refs.slice(0, oldCount)]),
  );
  // Later drawing on this page starts its own stream at the end again.
  page.resetPosition();
}

function drawOnLayer(page: PDFPage, layer: WatermarkLayer | undefined, draw: (view: Size) => void) {
  const viewed = () => onViewedPage(page, draw);
  if (layer === "under") drawWatermarkBehindPageContent(page, viewed);
  else viewed();
}

function targetPages(doc: PDFDocument, indices: number[] | undefined): PDFPage[] {
  const pages = doc.getPages();
  if (!indices) return pages;
  return indices.map((i) => {
    const page = Number.isInteger(i) ? pages[i] : undefined;
    if (!page) throw new Error(pageOutOfRangeMessage(pages.length));
    return page;
  });
}

/** A truncated or mislabelled image fails with the user's text, not the library's. */
export async function embedImage(doc: PDFDocument, image: WatermarkImage): Promise<PDFImage> {
  try {
    return image.format === "png"
      ? await doc.embedPng(image.bytes)
      : await doc.embedJpg(image.bytes);
  } catch {
    throw new Error(DECODE_FAILED_MESSAGE);
  }
}

async function embedText(doc: PDFDocument, fontBytes: Uint8Array | null | undefined) {
  return fontBytes ? embedCjkFont(doc, fontBytes) : doc.embedFont(StandardFonts.Helvetica);
}

export async function watermarkPdfBytes(o: WatermarkOptions): Promise<Uint8Array> {
  const text = (o.text ?? "").trim();
  if (!o.image && !text) throw new Error(EMPTY_WATERMARK_MESSAGE);
  const doc = await loadMutablePdf(o.source.bytes);
  const opacity = clampWatermarkOpacity(o.opacity ?? 0.25);
  const placement = {
    x: clampWatermarkPlacement(o.placement?.x ?? 0.5),
    y: clampWatermarkPlacement(o.placement?.y ?? 0.5),
  };
  const angle = clampWatermarkAngle(o.angle ?? 0);
  const indices = o.pageIndices;
  const pages = targetPages(doc, indices);
  const indexOf = (k: number) => (indices ? indices[k] : k);

  if (o.image) {
    if (o.tiled) throw new Error(TILED_IMAGE_MESSAGE);
    const image = await embedImage(doc, o.image);
    const scale = o.image.scale ?? DEFAULT_WATERMARK_IMAGE_SCALE;
    for (const page of pages) {
      drawOnLayer(page, o.layer, (view) =>
        drawPlacedImageOnPage(page, view, image, { scale, placement, angle, opacity }),
      );
    }
    return savePdf(doc);
  }

  const textOf = (k: number) => (o.pageText ? o.pageText(indexOf(k)) : text).trim();
  if (pages.length > 0 && CJK.test(textOf(0)) && !o.fontBytes) {
    throw new Error(CJK_FONT_MISSING_MESSAGE);
  }
  const style: TextStyle = {
    font: await embedText(doc, o.fontBytes),
    size: o.fontSize ?? 42,
    angle,
    color: parseWatermarkColor(normalizeWatermarkColor(o.color)),
    opacity,
  };
  pages.forEach((page, k) => {
    const pageText = textOf(k);
    if (!pageText) return;
    drawOnLayer(page, o.layer, (view) => {
      if (o.tiled) drawTiledWatermarkOnPage(page, view, pageText, style, o.tileDensity ?? "normal");
      else {
        const center = { x: view.width * placement.x, y: view.height * (1 - placement.y) };
        drawTextAround(page, pageText, center, style);
      }
    });
  });
  return savePdf(doc);
}
