// pdf.js for Node tests: the legacy build (the modern one needs a newer Node), CMaps and standard
// fonts straight from the package, files read from disk. `vi.mock("<path>/tools/pdf/pdfjs-lib",
// () => import("<path>/test-support/node-pdfjs"))`.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import * as pdfjs from "pdfjs-dist/legacy/build/pdf.mjs";

const root = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));

export const pdfjsLib = pdfjs;

export const pdfjsEnvironment = {
  cMapUrl: join(root, "cmaps") + "/",
  standardFontDataUrl: join(root, "standard_fonts") + "/",
  // Node has no font faces: glyphs must come from the font data as paths.
  useSystemFonts: false,
};

export async function pdfFileSource(path: string): Promise<{ data: Uint8Array }> {
  return { data: new Uint8Array(await readFile(path)) };
}
