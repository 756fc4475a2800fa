import { expect, test } from "vitest";

import { acceptSet, accepts } from "../../kit/uploader/items";
import { TOOLS } from "../catalogue";
import { toolFileTypes } from "./tool-files";

test("every ready tool but the text tools takes files", () => {
  const missing = TOOLS.filter((t) => t.ready && t.category !== "text" && !toolFileTypes(t.id));
  expect(missing.map((t) => t.id)).toEqual([]);
});

test.each([
  ["image-to-pdf", "/a.JPG", true],
  ["image-to-pdf", "/a.pdf", false],
  ["pdf-to-images", "/a.pdf", true],
  ["excel-merge", "/a.xlsb", true],
  ["doc-to-md", "/a.ppt", true],
  ["markdown-doc", "/a.markdown", true],
  ["file-rename", "/a", true],
])("%s takes %s: %s", (toolId, path, taken) => {
  expect(accepts(acceptSet(toolFileTypes(toolId)), path)).toBe(taken);
});
