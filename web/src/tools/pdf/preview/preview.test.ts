// The viewer's rules, its sharp-image cache and the paper layout, without a browser.
import { describe, expect, test, vi } from "vitest";

import { createLargePreviewCache } from "./large-preview";
import { escapeHtml, printScaleOf, printSheets, printStyle } from "./print-layout";
import type { ThumbnailEntry } from "../render";
import {
  fitWidthZoom,
  PREVIEW_ZOOM,
  rotationTransform,
  stepZoom,
  swipeDirection,
  VIEWER_ZOOM,
  viewerTitle,
} from "./viewer-model";

// The cache's module brings the renderer along; nothing here renders.
vi.mock("../../../shell-api", () => import("../../../test-support/host-shell"));
vi.mock("../../../canvas/port", () => import("../../../test-support/node-canvas"));
vi.mock("../pdfjs-lib", () => import("../../../test-support/node-pdfjs"));

describe("zoom", () => {
  test.each([
    [100, 1, VIEWER_ZOOM, 125],
    [300, 1, VIEWER_ZOOM, 300],
    [50, -1, VIEWER_ZOOM, 50],
    [75, -1, VIEWER_ZOOM, 50],
    [110, 1, VIEWER_ZOOM, 125],
    [100, 1, PREVIEW_ZOOM, 105],
    [25, -1, PREVIEW_ZOOM, 25],
    [200, 1, PREVIEW_ZOOM, 200],
  ] as const)("%i stepped by %i stays on the grid: %o", (from, by, range, to) => {
    expect(stepZoom(from, by, range)).toBe(to);
  });

  test.each([
    [800, 400, 200],
    [800, 600, 130],
    [100, 800, 25],
    [0, 800, 100],
  ])("fit width %i over content %i gives %i %%", (available, content, zoom) => {
    expect(fitWidthZoom(available, content)).toBe(zoom);
  });
});

test.each([
  [-56, 0, 1],
  [56, 10, -1],
  [-55, 0, 0],
  [-80, 80, 0],
  [-80, -90, 0],
])("a swipe of (%i, %i) turns by %i", (dx, dy, turn) => {
  expect(swipeDirection(dx, dy)).toBe(turn);
});

test("title, turn", () => {
  expect(viewerTitle("报告.pdf · 第 2 页", 1, 12)).toBe("报告.pdf · 第 2 页（2/12）");
  expect(viewerTitle("only", 0, 1)).toBe("only");
  expect(rotationTransform(90)).toBe("rotate(90deg) scale(0.85)");
  expect(rotationTransform(-90)).toBe("rotate(270deg) scale(0.85)");
  expect(rotationTransform(180)).toBe("rotate(180deg)");
  expect(rotationTransform(0)).toBeUndefined();
});

describe("sharp image cache", () => {
  test("keeps six, oldest out first, renders each page once even when asked twice at once", async () => {
    const calls: number[] = [];
    const cache = createLargePreviewCache(async (_path, page) => {
      calls.push(page);
      return `img${page}`;
    });
    await Promise.all([cache.load("a.pdf", 1), cache.load("a.pdf", 1)]);
    for (let p = 2; p <= 7; p++) await cache.load("a.pdf", p);
    expect(calls).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(cache.peek("a.pdf", 1)).toBeUndefined();
    expect(cache.peek("a.pdf", 2)).toBe("img2");
    expect(cache.peek("b.pdf", 2)).toBeUndefined();
  });

  test("a failure is not kept: the next look renders again", async () => {
    let fail = true;
    const cache = createLargePreviewCache(async () => {
      if (fail) throw new Error("页码无效");
      return "ok";
    });
    await expect(cache.load("a.pdf", 9)).rejects.toThrow("页码无效");
    fail = false;
    await expect(cache.load("a.pdf", 9)).resolves.toBe("ok");
  });
});

describe("paper layout", () => {
  const page = (n: number, dataUrl: string | null, error?: string): [number, ThumbnailEntry] => [
    n,
    { pageNumber: n, dataUrl, isLikelyBlank: false, error },
  ];

  test("cover, pages, failed pages and unreadable files, names escaped", () => {
    const sheets = printSheets(
      [
        {
          name: 'a<b>&"c".pdf',
          pageCount: 3,
          pages: new Map([page(1, "data:image/jpeg;base64,AA"), page(2, null, "<坏>")]),
        },
        { name: "空<.pdf", pageCount: 0, pages: new Map() },
      ],
      true,
    );
    expect(sheets.map((s) => s.replace(/<\/?section[^>]*>/g, ""))).toEqual([
      "<h1>a&lt;b&gt;&amp;&quot;c&quot;.pdf</h1><p>共 3 页</p>",
      '<img src="data:image/jpeg;base64,AA" alt="">',
      "<p>第 2 页：&lt;坏&gt;</p>",
      "<p>第 3 页：无法渲染</p>",
      "<p>无法打印：空&lt;.pdf</p>",
    ]);
    expect(printSheets([{ name: "x", pageCount: 1, pages: new Map() }], false)).toHaveLength(1);
  });

  test("scales", () => {
    expect(printStyle("fit")).toContain("max-height: 257mm");
    expect(printStyle("90")).toContain("width: 90%");
    expect(printStyle("90")).not.toContain("max-height");
    expect([printScaleOf("75"), printScaleOf("50"), printScaleOf(undefined)]).toEqual([
      "75",
      "fit",
      "fit",
    ]);
    expect(escapeHtml(`<a href="x">&</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  });
});
