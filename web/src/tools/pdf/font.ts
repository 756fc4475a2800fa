// The Chinese font of text watermarks: a page asset fetched once per page lifetime (a failed
// fetch is remembered as missing), and embedded whole through fontkit.
import fontkit from "@pdf-lib/fontkit";
import type { PDFDocument, PDFFont } from "@cantoo/pdf-lib";

export const CJK_FONT_URL = "/fonts/NotoSansSC-Regular.otf";

let cjkFont: Promise<Uint8Array | null> | null = null;

/** The font's bytes, or null when the asset cannot be had. */
export function loadCjkFont(): Promise<Uint8Array | null> {
  cjkFont ??= fetch(new URL(CJK_FONT_URL, globalThis.location?.href).href)
    .then((r) => (r.ok ? r.arrayBuffer() : null))
    .then((b) => (b && b.byteLength > 0 ? new Uint8Array(b) : null))
    .catch(() => null);
  return cjkFont;
}

/**
 * Embeds the whole font file: fontkit's subsetter breaks on this CID-keyed CFF font, so no
 * subset is made.
 */
export async function embedCjkFont(doc: PDFDocument, bytes: Uint8Array): Promise<PDFFont> {
  doc.registerFontkit(fontkit);
  return doc.embedFont(bytes, { subset: false });
}
