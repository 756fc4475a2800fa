import { expect, test } from "vitest";

import { ACCEPT_SETS, acceptSet, accepts, dropTitle } from "../../kit/uploader/items";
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

// A new user once read "拖入 任意文件 文件开始": every label must make a sentence.
test("the empty list's call to drop reads as a sentence for every label", () => {
  const sets = [
    ...Object.values(ACCEPT_SETS),
    ...TOOLS.flatMap((t) => {
      const accept = toolFileTypes(t.id);
      return accept ? [acceptSet(accept)] : [];
    }),
    { exts: ["md"], label: "图文排版文档" },
  ];
  for (const set of sets) {
    const title = dropTitle(set);
    expect(title).toMatch(/^拖入.+开始$/);
    expect(title).not.toMatch(/文件 文件|文档 文件|任意文件 /);
  }
  expect(dropTitle(ACCEPT_SETS.any)).toBe("拖入文件开始");
  expect(dropTitle(ACCEPT_SETS.pdf)).toBe("拖入 PDF 文件开始");
  expect(dropTitle({ exts: ["md"], label: "图文排版文档" })).toBe("拖入图文排版文档开始");
});
