// Images to PDF: PNG and JPEG bytes embedded unchanged, anything else decoded by the web view and
// re-encoded. Which embedder serves follows the bytes' signature, not the extension.
import {
  concatTransformationMatrix,
  drawObject,
  PDFDocument,
  type PDFImage,
  PDFName,
  type PDFPage,
  popGraphicsState,
  pushGraphicsState,
} from "@cantoo/pdf-lib";
import { readBytes, saveBytes } from "../../files";
import { extension } from "../../output/paths";
import { IMAGE_INPUT_EXTS, savePdf } from "./document";
import { jpegOrientation } from "./exif";
import { reencodeImage, signatureOf } from "./raster-image";

export type ImagePageSize = "fit" | "a4";

const A4_WIDTH = 595.28;
const A4_HEIGHT = 841.89;

interface LoadedImage {
  image: PDFImage;
  /** EXIF orientation 1..8 of an embedded JPEG; 1 otherwise. */
  orientation: number;
}

async function loadImage(doc: PDFDocument, path: string): Promise<LoadedImage> {
  const ext = extension(path);
  if (!(IMAGE_INPUT_EXTS as readonly string[]).includes(ext)) {
    throw new Error(`不支持的图片格式「.${ext}」，请使用 PNG / JPG / WEBP / BMP`);
  }
  const bytes = await readBytes(path);
  const sig = signatureOf(bytes);
  if (sig === "png") return { image: await doc.embedPng(bytes), orientation: 1 };
  if (sig === "jpeg")
    return { image: await doc.embedJpg(bytes), orientation: jpegOrientation(bytes) };
  const raster = await reencodeImage(bytes, path);
  const image = raster.type === "jpg" ? doc.embedJpg(raster.bytes) : doc.embedPng(raster.bytes);
  return { image: await image, orientation: 1 };
}

/** Where a stored pixel (x, y) of a w × h image shows once the EXIF orientation is applied. */
function oriented(o: number, x: number, y: number, w: number, h: number): [number, number] {
  switch (o) {
    case 2:
      return [w - x, y];
    case 3:
      return [w - x, h - y];
    case 4:
      return [x, h - y];
    case 5:
      return [y, x];
    case 6:
      return [h - y, x];
    case 7:
      return [h - y, w - x];
    case 8:
      return [y, w - x];
    default:
      return [x, y];
  }
}

// Draws the image upright into the box (ox, oy, scale): the XObject's unit square is mapped by one
// matrix that applies the orientation, so the embedded bytes stay as they were.
function drawOriented(page: PDFPage, loaded: LoadedImage, ox: number, oy: number, scale: number) {
  const { image, orientation } = loaded;
  const w = image.width;
  const h = image.height;
  const shownHeight = orientation >= 5 ? w : h;
  const at = (u: number, v: number): [number, number] => {
    const [X, Y] = oriented(orientation, w * u, h * (1 - v), w, h);
    return [ox + scale * X, oy + scale * (shownHeight - Y)];
  };
  const [e, f] = at(0, 0);
  const [ax, ay] = at(1, 0);
  const [cx, cy] = at(0, 1);
  const key = `Image-${Math.random().toString(36).slice(2, 12)}`;
  page.node.setXObject(PDFName.of(key), image.ref);
  page.pushOperators(
    pushGraphicsState(),
    concatTransformationMatrix(ax - e, ay - f, cx - e, cy - f, e, f),
    drawObject(key),
    popGraphicsState(),
  );
}

/** The document's bytes, one page per image in order. */
export async function imagesToPdfBytes(
  paths: string[],
  pageSize: ImagePageSize = "fit",
): Promise<Uint8Array> {
  if (paths.length === 0) throw new Error("请选择至少一张图片");
  const doc = await PDFDocument.create();
  for (const path of paths) {
    const loaded = await loadImage(doc, path);
    const turned = loaded.orientation >= 5;
    const width = turned ? loaded.image.height : loaded.image.width;
    const height = turned ? loaded.image.width : loaded.image.height;
    if (pageSize === "a4") {
      const page = doc.addPage([A4_WIDTH, A4_HEIGHT]);
      const scale = Math.min(A4_WIDTH / width, A4_HEIGHT / height);
      drawOriented(
        page,
        loaded,
        (A4_WIDTH - width * scale) / 2,
        (A4_HEIGHT - height * scale) / 2,
        scale,
      );
    } else {
      drawOriented(doc.addPage([width, height]), loaded, 0, 0, 1);
    }
  }
  return savePdf(doc);
}

export async function imagesToPdf(
  paths: string[],
  outputPath: string,
  pageSize: ImagePageSize = "fit",
): Promise<string> {
  await saveBytes(outputPath, await imagesToPdfBytes(paths, pageSize));
  return outputPath;
}
