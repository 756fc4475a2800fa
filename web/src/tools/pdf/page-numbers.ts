// Page numbers "3 / 12" in grey Helvetica at the foot or top right of every page, placed on
// the page as viewed, so a turned or cropped page gets them upright and on its visible part.
import { type PDFDocument, rgb, StandardFonts } from "@cantoo/pdf-lib";
import { onViewedPage } from "./viewed-page";

export type PageNumberStyle = "bottom-center" | "bottom-right" | "top-right";

const SIZE = 10;
const GREY = 0.35;
const SIDE_MARGIN = 40;
const EDGE_MARGIN = 28;

export async function addPageNumbers(
  doc: PDFDocument,
  style: PageNumberStyle,
): Promise<PDFDocument> {
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const pages = doc.getPages();
  pages.forEach((page, i) => {
    const text = `${1 + i} / ${pages.length}`;
    const textWidth = font.widthOfTextAtSize(text, SIZE);
    onViewedPage(page, ({ width, height }) => {
      const x =
        style === "bottom-center" ? (width - textWidth) / 2 : width - textWidth - SIDE_MARGIN;
      const y = style === "top-right" ? height - EDGE_MARGIN : EDGE_MARGIN;
      page.drawText(text, { x, y, size: SIZE, font, color: rgb(GREY, GREY, GREY) });
    });
  });
  return doc;
}
