// Prints the page's compression estimate (bytes after) for each {metrics, level, quality} read as
// JSON from the file named first.
import { readFileSync } from "node:fs";

import {
  compressFileEstimate,
  type ImageMetrics,
} from "../../web/src/tools/image/estimate";
import type { CompressLevel } from "../../web/src/tools/image/levels";

const cases = JSON.parse(readFileSync(process.argv[2], "utf8")) as {
  metrics: ImageMetrics;
  level: CompressLevel;
  quality: number;
}[];
console.log(
  JSON.stringify(
    cases.map(
      (c) => compressFileEstimate(c.metrics, c.level, c.quality)?.bytes ?? null,
    ),
  ),
);
