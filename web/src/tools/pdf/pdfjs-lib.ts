// pdf.js in the web view: the modern build, its worker as a bundled asset, CMaps and standard
// fonts from the page's own assets. Node tests swap this module for the legacy build.
import * as pdfjs from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { convertFileSrc } from "../../shell-api";

// Set once, before the first document opens.
pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

export const pdfjsLib = pdfjs;

const assetUrl = (path: string) => new URL(path, globalThis.location?.href).href;

export const pdfjsEnvironment = {
  cMapUrl: assetUrl("/pdfjs/cmaps/"),
  standardFontDataUrl: assetUrl("/pdfjs/standard_fonts/"),
  useSystemFonts: true,
};

/** Where pdf.js reads a user's file: the shell's asset address, fetched whole. */
export function pdfFileSource(path: string): Promise<{ url: string }> {
  return Promise.resolve({ url: convertFileSrc(path) });
}
