// Opening documents with pdf.js, always with the same options: CMaps (without them Chinese in
// unembedded fonts reads empty), standard fonts, system fonts, no eval, and whole-file loading
// (the asset route answers no range requests).
import type { PDFDocumentProxy } from "pdfjs-dist";
import { asPdfError } from "./document";
import { pdfFileSource, pdfjsEnvironment, pdfjsLib } from "./pdfjs-lib";

export type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";

async function open(source: { url: string } | { data: Uint8Array }): Promise<PDFDocumentProxy> {
  const task = pdfjsLib.getDocument({
    ...source,
    cMapUrl: pdfjsEnvironment.cMapUrl,
    cMapPacked: true,
    standardFontDataUrl: pdfjsEnvironment.standardFontDataUrl,
    useSystemFonts: pdfjsEnvironment.useSystemFonts,
    isEvalSupported: false,
    disableRange: true,
    disableStream: true,
    disableAutoFetch: true,
  });
  try {
    return (await task.promise) as PDFDocumentProxy;
  } catch (e) {
    void task.destroy();
    throw asPdfError(e);
  }
}

/** Opens a user's file; close it with `destroy()` when done. */
export async function openPdfFile(path: string): Promise<PDFDocumentProxy> {
  return open(await pdfFileSource(path));
}

/** pdf.js takes the buffer it is given: a copy goes, so the caller's bytes stay usable. */
export function openPdfBytes(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  return open({ data: bytes.slice() });
}
