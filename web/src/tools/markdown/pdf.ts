// The PDF of a long image: A4 pages, each holding one JPEG slice cut at a quiet row.
import { CONTENT_HEIGHT_PT, CONTENT_WIDTH_PT, MARGIN_PT, planSlices, type Raster } from "./slicing";

export interface JpegSlice {
  jpeg: Uint8Array;
  width: number;
  height: number;
}

/** One page per slice, placed at the margin, `scale` points per pixel. */
export async function slicesToPdf(
  slices: readonly JpegSlice[],
  scale: number,
): Promise<Uint8Array> {
  const { jsPDF } = await import("jspdf");
  const doc = new jsPDF({ orientation: "portrait", unit: "pt", format: "a4", compress: true });
  slices.forEach((slice, i) => {
    if (i > 0) doc.addPage("a4", "portrait");
    doc.addImage(
      slice.jpeg,
      "JPEG",
      MARGIN_PT,
      MARGIN_PT,
      CONTENT_WIDTH_PT,
      Math.min(slice.height * scale, CONTENT_HEIGHT_PT),
      undefined,
      "NONE",
    );
  });
  return new Uint8Array(doc.output("arraybuffer"));
}

/** Cuts a drawn long image into page slices encoded as JPEG 0.92. */
export async function longImageToPdf(
  canvas: HTMLCanvasElement,
  background: { css: string; level: number },
  maxPages: number,
  toJpeg: (canvas: HTMLCanvasElement) => Promise<Uint8Array>,
): Promise<{ pdf: Uint8Array; pages: number; truncated: boolean }> {
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("canvas 不可用");
  const raster: Raster = {
    width: canvas.width,
    height: canvas.height,
    data: ctx.getImageData(0, 0, canvas.width, canvas.height).data,
  };
  const { slices, truncated, scale } = planSlices(raster, background.level, maxPages);
  const jpegs: JpegSlice[] = [];
  for (const s of slices) {
    const page = document.createElement("canvas");
    page.width = canvas.width;
    page.height = s.height;
    const pctx = page.getContext("2d")!;
    pctx.fillStyle = background.css;
    pctx.fillRect(0, 0, page.width, page.height);
    pctx.drawImage(canvas, 0, s.top, canvas.width, s.height, 0, 0, canvas.width, s.height);
    jpegs.push({ jpeg: await toJpeg(page), width: page.width, height: s.height });
  }
  return { pdf: await slicesToPdf(jpegs, scale), pages: slices.length, truncated };
}
