// The Chinese watermark font: the face NotoSansCJKsc-Regular cut out of Debian's Noto Sans CJK
// collection with fontTools at build time. The cut takes seconds, so it is kept under
// node_modules/.cache, named after the collection's size and time, and made again only when the
// collection changes.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const CJK_FONT_ASSET = "fonts/NotoSansSC-Regular.otf";
const COLLECTION = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const FACE = "NotoSansCJKsc-Regular";

const CUT = `
import sys
from fontTools.ttLib import TTCollection
for font in TTCollection(sys.argv[1]).fonts:
    if font["name"].getDebugName(6) == sys.argv[2]:
        font.save(sys.argv[3])
        sys.exit(0)
sys.exit("face not found: " + sys.argv[2])
`;

const cacheDir = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "node_modules",
  ".cache",
  "quillbox",
);

/** The path of the cut font, cutting it first when the cache has none for this collection. */
export function cjkFontPath(): string {
  if (!existsSync(COLLECTION)) {
    throw new Error(`${COLLECTION} is missing: install the Debian package fonts-noto-cjk`);
  }
  const { size, mtimeMs } = statSync(COLLECTION);
  const path = join(cacheDir, `NotoSansSC-Regular-${size}-${Math.trunc(mtimeMs)}.otf`);
  if (existsSync(path)) return path;
  mkdirSync(cacheDir, { recursive: true });
  const partial = `${path}.${process.pid}.part`;
  // Debian's python3 has python3-fonttools; another python3 first on PATH may not.
  execFileSync("/usr/bin/python3", ["-c", CUT, COLLECTION, FACE, partial], { stdio: "inherit" });
  renameSync(partial, path);
  return path;
}
