// The page's Chinese watermark font for Node tests, cut by the same build step as the asset.
import { readFileSync } from "node:fs";
import { cjkFontPath } from "../../build-tools/cjk-font";

export const cjkFontBytes = (): Uint8Array => new Uint8Array(readFileSync(cjkFontPath()));
