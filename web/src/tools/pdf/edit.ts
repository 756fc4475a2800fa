// Black-out and stamps. A page with regions is rendered (annotations and form fields included),
// the regions are filled into the raster, and the page is replaced by that image in a new
// document, so nothing under a region stays in the file: no text, no annotation, no content
// stream reached through a link or a form field. Stamps are placed images on the page as viewed.
import {
  PDFArray,
  PDFDict,
  type PDFDocument,
  PDFDocument as PdfDocument,
  PDFName,
  PDFNull,
  type PDFObject,
  PDFObjectCopier,
  PDFPageLeaf,
  PDFRef,
  PDFStream,
} from "@cantoo/pdf-lib";
import { canvasPort } from "../../canvas/port";
import { loadMutablePdf, savePdf } from "./document";
import { openPdfBytes } from "./pdfjs";
import { releaseCanvas, renderPage } from "./render";
import { onViewedPage } from "./viewed-page";
import { drawPlacedImageOnPage, embedImage, type WatermarkImage } from "./watermark";
import { normalizeHexColor } from "./watermark-options";

export const NOTHING_TO_EDIT_MESSAGE = "先框一下要挡的，或选一张章盖上";
export const DEFAULT_COVER_COLOR = "#000000";
export const DEFAULT_STAMP_SCALE = 0.22;
export const DEFAULT_STAMP_PLACEMENT = { x: 0.5, y: 0.72 } as const;
export const DEFAULT_STAMP_OPACITY = 0.92;

/** A region of a page, in shares of the page as viewed, from its top left. */
export interface PdfRegion {
  id?: string;
  pageIndex: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

const MIN_REGION = 0.004;
const RASTER_SCALE = 2;
const RASTER_QUALITY = 0.92;

const share = (v: unknown) => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0;
};

/** Clamped to the page; a region thinner than 0.004 is dropped; one running off is cut. */
export function normalizeRegions(regions: unknown): PdfRegion[] {
  if (!Array.isArray(regions)) return [];
  return regions.flatMap((r): PdfRegion[] => {
    if (!r || typeof r !== "object") return [];
    const o = r as Record<string, unknown>;
    const x = share(o.x);
    const y = share(o.y);
    const w = share(o.w);
    const h = share(o.h);
    if (w < MIN_REGION || h < MIN_REGION) return [];
    const index = Number(o.pageIndex);
    const pageIndex = Number.isFinite(index) ? Math.max(0, Math.floor(index)) : 0;
    const region = { pageIndex, x, y, w: Math.min(w, 1 - x), h: Math.min(h, 1 - y) };
    return [typeof o.id === "string" ? { id: o.id, ...region } : region];
  });
}

export interface EditOptions {
  source: { name: string; bytes: Uint8Array };
  regions?: unknown;
  coverColor?: string;
  stamp?: WatermarkImage;
  stampPlacement?: { x: number; y: number };
  stampOpacity?: number;
  /** Zero-based; pages that do not exist are skipped; all pages when absent or empty. */
  stampPageIndices?: number[];
}

interface RasterPage {
  jpeg: Uint8Array;
  width: number;
  height: number;
}

// Each page with regions as a JPEG of the page as viewed, the regions filled in whole pixels.
async function rasterizeRegions(
  bytes: Uint8Array,
  byPage: Map<number, PdfRegion[]>,
  cover: string,
): Promise<Map<number, RasterPage>> {
  const out = new Map<number, RasterPage>();
  const source = await openPdfBytes(bytes);
  try {
    for (const [index, regions] of byPage) {
      const page = await source.getPage(index + 1);
      try {
        const { canvas, width, height } = await renderPage(page, RASTER_SCALE);
        const ctx = canvas.getContext("2d")!;
        ctx.fillStyle = cover;
        for (const r of regions) {
          const x0 = Math.floor(r.x * canvas.width);
          const y0 = Math.floor(r.y * canvas.height);
          const x1 = Math.ceil((r.x + r.w) * canvas.width);
          const y1 = Math.ceil((r.y + r.h) * canvas.height);
          ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
        }
        const jpeg = await canvasPort
          .encode(canvas, "image/jpeg", RASTER_QUALITY)
          .catch(() => null);
        releaseCanvas(canvas);
        if (!jpeg) throw new Error("页面栅格化失败");
        out.set(index, { jpeg, width, height });
      } finally {
        page.cleanup();
      }
    }
  } finally {
    void source.destroy();
  }
  return out;
}

const PAGE_MARK = "QbPage";

/**
 * Cuts every path from the kept pages to a page object, since copying follows references and a
 * page reached that way would bring its content along. A page in a link's destination becomes a
 * mark that `relinkPages` turns into the output's page; other page references (an annotation's
 * /P, a field's /Parent tree) are dropped.
 */
function detachPageReferences(doc: PDFDocument, kept: number[]): void {
  const pageIndex = new Map(doc.getPages().map((p, i) => [p.ref.tag, i]));
  const isPageRef = (v: PDFObject | undefined): v is PDFRef =>
    v instanceof PDFRef && (pageIndex.has(v.tag) || doc.context.lookup(v) instanceof PDFPageLeaf);
  const seen = new Set<PDFObject>();

  const visit = (obj: PDFObject | undefined, inDestination: boolean): void => {
    if (!obj || seen.has(obj)) return;
    seen.add(obj);
    if (obj instanceof PDFRef) visit(doc.context.lookup(obj), inDestination);
    else if (obj instanceof PDFStream) visitDict(obj.dict, false);
    else if (obj instanceof PDFDict) visitDict(obj, false);
    else if (obj instanceof PDFArray) {
      for (let i = 0; i < obj.size(); i++) {
        const v = obj.get(i);
        if (!isPageRef(v)) visit(v, false);
        else if (inDestination && i === 0 && pageIndex.has(v.tag))
          obj.set(0, PDFName.of(`${PAGE_MARK}${pageIndex.get(v.tag)}`));
        else obj.set(i, PDFNull);
      }
    }
  };
  const visitDict = (dict: PDFDict, isPage: boolean): void => {
    for (const [key, value] of dict.entries()) {
      const name = key.decodeText();
      if (name === "Parent") {
        // A page's own parent is not copied; anything else's leads into the form's field tree.
        if (!isPage) dict.delete(key);
        continue;
      }
      // Article beads chain to other pages.
      if (isPage && name === "B") dict.delete(key);
      else if (isPageRef(value)) dict.delete(key);
      else visit(value, name === "Dest" || name === "D");
    }
  };
  for (const i of kept) {
    const node = doc.getPage(i).node;
    seen.add(node);
    visitDict(node, true);
  }
}

/** Turns the destination marks of the copied pages into references to the output's pages. */
function relinkPages(out: PDFDocument): void {
  const refs = out.getPages().map((p) => p.ref);
  const seen = new Set<PDFObject>();
  const visit = (obj: PDFObject | undefined): void => {
    if (!obj || seen.has(obj)) return;
    seen.add(obj);
    if (obj instanceof PDFRef) visit(out.context.lookup(obj));
    else if (obj instanceof PDFStream) visit(obj.dict);
    else if (obj instanceof PDFDict) {
      for (const [key, value] of obj.entries()) if (key.decodeText() !== "Parent") visit(value);
    } else if (obj instanceof PDFArray) {
      const first = obj.get(0);
      if (first instanceof PDFName && first.decodeText().startsWith(PAGE_MARK)) {
        const ref = refs[Number(first.decodeText().slice(PAGE_MARK.length))];
        obj.set(0, ref ?? PDFNull);
      }
      for (let i = 0; i < obj.size(); i++) visit(obj.get(i));
    }
  };
  for (const page of out.getPages()) visit(page.node.get(PDFName.Annots));
}

// A new document: region pages as images, the other pages copied, document information kept.
async function rebuildWithRasters(
  doc: PDFDocument,
  rasters: Map<number, RasterPage>,
): Promise<PDFDocument> {
  const count = doc.getPageCount();
  const kept = [...Array(count).keys()].filter((i) => !rasters.has(i));
  detachPageReferences(doc, kept);
  const out = await PdfDocument.create({ updateMetadata: false });
  const info = doc.context.lookup(doc.context.trailerInfo.Info);
  if (info instanceof PDFDict) {
    const copied = PDFObjectCopier.for(doc.context, out.context).copy(info);
    out.context.trailerInfo.Info = out.context.register(copied);
  }
  const copies = await out.copyPages(doc, kept);
  let next = 0;
  for (let i = 0; i < count; i++) {
    const raster = rasters.get(i);
    if (!raster) {
      out.addPage(copies[next++]);
      continue;
    }
    const page = out.addPage([raster.width, raster.height]);
    const image = await out.embedJpg(raster.jpeg);
    page.drawImage(image, { x: 0, y: 0, width: raster.width, height: raster.height });
  }
  relinkPages(out);
  return out;
}

export async function editPdfBytes(o: EditOptions): Promise<Uint8Array> {
  const regions = normalizeRegions(o.regions);
  if (regions.length === 0 && !o.stamp) throw new Error(NOTHING_TO_EDIT_MESSAGE);
  let doc = await loadMutablePdf(o.source.bytes);
  const cover = normalizeHexColor(o.coverColor, DEFAULT_COVER_COLOR);
  const count = doc.getPageCount();
  const byPage = new Map<number, PdfRegion[]>();
  for (const r of regions) {
    if (r.pageIndex >= count) continue;
    byPage.set(r.pageIndex, [...(byPage.get(r.pageIndex) ?? []), r]);
  }
  if (byPage.size > 0) {
    doc = await rebuildWithRasters(doc, await rasterizeRegions(o.source.bytes, byPage, cover));
  }
  if (o.stamp) {
    const image = await embedImage(doc, o.stamp);
    const pages = doc.getPages();
    const given = o.stampPageIndices?.length ? o.stampPageIndices : null;
    const targets = given
      ? given.filter((i) => Number.isInteger(i) && pages[i]).map((i) => pages[i])
      : pages;
    const opacity = Math.min(1, Math.max(0.15, o.stampOpacity ?? DEFAULT_STAMP_OPACITY));
    const placement = o.stampPlacement ?? DEFAULT_STAMP_PLACEMENT;
    const scale = o.stamp.scale ?? DEFAULT_STAMP_SCALE;
    for (const page of targets) {
      onViewedPage(page, (view) =>
        drawPlacedImageOnPage(page, view, image, { scale, placement, angle: 0, opacity }),
      );
    }
  }
  return savePdf(doc);
}
