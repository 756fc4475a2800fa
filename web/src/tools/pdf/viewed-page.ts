// The page as a viewer shows it: its visible box (CropBox within MediaBox) turned by /Rotate.
// Placements and sizes chosen on a preview refer to that view; drawing through `onViewedPage`
// maps them into the page's own space, upright as viewed, the way pdf.js's viewport does.
import {
  concatTransformationMatrix,
  type PDFPage,
  popGraphicsState,
  pushGraphicsState,
} from "@cantoo/pdf-lib";

export type Matrix = [number, number, number, number, number, number];

export interface ViewedPage {
  /** The page's size as viewed, in points. */
  width: number;
  height: number;
  /** From the viewed page (origin bottom left, y up) into the page's user space. */
  matrix: Matrix;
}

type Box = { x: number; y: number; width: number; height: number };

/** The visible box: the CropBox clipped to the MediaBox, or the MediaBox when they do not meet. */
function visibleBox(page: PDFPage): [number, number, number, number] {
  const corners = (b: Box): [number, number, number, number] => [
    Math.min(b.x, b.x + b.width),
    Math.min(b.y, b.y + b.height),
    Math.max(b.x, b.x + b.width),
    Math.max(b.y, b.y + b.height),
  ];
  const media = corners(page.getMediaBox());
  const crop = corners(page.getCropBox());
  const box: [number, number, number, number] = [
    Math.max(media[0], crop[0]),
    Math.max(media[1], crop[1]),
    Math.min(media[2], crop[2]),
    Math.min(media[3], crop[3]),
  ];
  return box[0] < box[2] && box[1] < box[3] ? box : media;
}

/** /Rotate as a viewer reads it: a multiple of 90 in 0..270, anything else 0. */
export function viewedRotation(page: PDFPage): 0 | 90 | 180 | 270 {
  const angle = page.getRotation().angle;
  if (!Number.isFinite(angle) || angle % 90 !== 0) return 0;
  return (((angle % 360) + 360) % 360) as 0 | 90 | 180 | 270;
}

export function viewedPage(page: PDFPage): ViewedPage {
  const [x1, y1, x2, y2] = visibleBox(page);
  const w = x2 - x1;
  const h = y2 - y1;
  switch (viewedRotation(page)) {
    case 90:
      return { width: h, height: w, matrix: [0, 1, -1, 0, x2, y1] };
    case 180:
      return { width: w, height: h, matrix: [-1, 0, 0, -1, x2, y2] };
    case 270:
      return { width: h, height: w, matrix: [0, -1, 1, 0, x1, y2] };
    default:
      return { width: w, height: h, matrix: [1, 0, 0, 1, x1, y1] };
  }
}

/** Runs `draw` with coordinates of the viewed page (origin bottom left, y up). */
export function onViewedPage(page: PDFPage, draw: (view: ViewedPage) => void): void {
  const view = viewedPage(page);
  page.pushOperators(pushGraphicsState(), concatTransformationMatrix(...view.matrix));
  draw(view);
  page.pushOperators(popGraphicsState());
}
