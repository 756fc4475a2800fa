import { describe, expect, test } from "vitest";

import { canQueueEdit, editStatusText, regionFromDrag } from "./edit-logic";
import {
  buildPdfTasks,
  clickSelection,
  commitRangeFields,
  DEFAULT_PDF_PARAMS,
  enablement,
  estimateLine,
  type MergePage,
  mergePagesInFileOrder,
  moveEntries,
  type PdfFile,
  type PdfParams,
  rangeSummary,
  rebuildMergePages,
} from "./logic";
import { planTabSwitch } from "./tabs";

const file = (id: string, pageCount?: number, extra: Partial<PdfFile> = {}): PdfFile => ({
  id,
  path: `/in/${id}.pdf`,
  name: `${id}.pdf`,
  size: 1000,
  ext: "pdf",
  status: "ready",
  pageCount,
  ...extra,
});
const params = (p: Partial<PdfParams> = {}): PdfParams => ({
  ...DEFAULT_PDF_PARAMS,
  outputDir: "/out",
  ...p,
});
const ids = (list: MergePage[]) => list.map((m) => m.id);

describe("switching tabs", () => {
  test.each([
    ["merge", "split", 3, { kind: "keep", keep: 3 }],
    ["merge", "organize", 3, { kind: "keep", keep: 1 }],
    ["merge", "bundle", 2, { kind: "keep", keep: 1 }],
    ["img2pdf", "img2pdf", 2, { kind: "keep", keep: 2 }],
    ["compress", "img2pdf", 0, { kind: "keep", keep: 0 }],
  ] as const)("%s → %s with %i files", (from, to, n, plan) => {
    expect(planTabSwitch(from, to, n)).toEqual(plan);
  });

  test("to another input type the user is asked first", () => {
    expect(planTabSwitch("merge", "img2pdf", 3)).toEqual({
      kind: "confirm",
      keep: 0,
      message: "切换到「图→PDF」将清空已选的 3 个文件，是否继续？",
    });
  });
});

describe("merge page list", () => {
  const a = file("a", 2);
  const b = file("b", 1);
  test("kept order first, every other page of the listed files after it in file order", () => {
    const start = mergePagesInFileOrder([a]);
    const moved = moveEntries(start, ["a:1"], { id: "a:0", before: true });
    expect(ids(moved)).toEqual(["a:1", "a:0"]);
    // A deleted page comes back when the files change; the new file's pages follow.
    const deleted = moved.filter((m) => m.id !== "a:0");
    expect(ids(rebuildMergePages(deleted, [a, b]))).toEqual(["a:1", "a:0", "b:0"]);
    // A removed file's pages go; an empty list is rebuilt whole.
    expect(ids(rebuildMergePages(moved, [b]))).toEqual(["b:0"]);
    expect(ids(rebuildMergePages([], [b, a]))).toEqual(["b:0", "a:0", "a:1"]);
  });

  test("all pages deleted with known counts: nothing to submit", () => {
    expect(enablement("merge", [a, b], params(), []).enabled).toBe(false);
    expect(enablement("merge", [a, b], params(), mergePagesInFileOrder([a, b])).enabled).toBe(true);
  });
});

describe("compression estimate", () => {
  const KB = 1024;
  test.each([
    // text-only, standard
    [40 * KB * 10, 10, "standard", "预计可减约 0–8% · 预计约 368 KB–400 KB"],
    // image-heavy, standard
    [200 * KB * 10, 10, "standard", "预计可减约 0–5% · 预计约 1.9 MB–2.0 MB"],
    // image-heavy, strong
    [200 * KB * 10, 10, "strong", "预计可减约 25–65% · 预计约 700 KB–1.5 MB"],
    // below 80 KiB a page, strong
    [40 * KB * 10, 10, "strong", "预计变化约 -5%–12% · 预计约 352 KB–420 KB"],
    // mixed, strong
    [100 * KB * 10, 10, "strong", "预计可减约 12–45% · 预计约 550 KB–880 KB"],
  ] as const)("%i bytes over %i pages at %s", (size, pages, level, line) => {
    expect(estimateLine(size, pages, level)).toBe(line);
  });
});

describe("tasks", () => {
  const ctx = { watermarkSuffix: "-水印", outputName: "合并-1.pdf" };

  test("compress with two files and strong queues two standard tasks", () => {
    const tasks = buildPdfTasks(
      "compress",
      [file("a"), file("b")],
      params({ compressLevel: "strong" }),
      [],
      ctx,
    );
    expect(tasks.map((t) => [t.title, t.params?.compressLevel])).toEqual([
      ["PDF 压缩 · a.pdf", "standard"],
      ["PDF 压缩 · b.pdf", "standard"],
    ]);
  });

  test("rotating three files in range mode sends all pages", () => {
    const p = params({ rotatePageMode: "range", pageRangeExpr: "2" });
    const [t] = buildPdfTasks("rotate", [file("a"), file("b"), file("c")], p, [], ctx);
    expect(t.params).toEqual({ outputDir: "/out", rotateBy: 90, rotatePageMode: "all" });
    const [one] = buildPdfTasks("rotate", [file("a")], p, [], ctx);
    expect(one.params?.pageRangeExpr).toBe("2");
  });

  test("an image watermark is never tiled; the range goes only in range mode", () => {
    const p = params({
      watermarkKind: "image",
      watermarkImagePath: "/i.png",
      watermarkTiled: true,
    });
    const [t] = buildPdfTasks("watermark", [file("a")], p, [], ctx);
    expect(t.params?.watermarkTiled).toBe(false);
    expect(t.params?.watermarkSuffix).toBe("-水印");
    expect("pageRangeExpr" in (t.params ?? {})).toBe(false);
  });

  test("the bundle passes a password only when one was typed", () => {
    const [plain] = buildPdfTasks("bundle", [file("a")], params(), [], ctx);
    expect("userPassword" in (plain.params ?? {})).toBe(false);
    const [locked] = buildPdfTasks(
      "bundle",
      [file("a")],
      params({ bundlePassword: "pw" }),
      [],
      ctx,
    );
    expect(locked.params?.userPassword).toBe("pw");
  });

  test("merge: one task to the named file, its page list only when there is one", () => {
    const files = [file("a", 2), file("b", 1)];
    const [plain] = buildPdfTasks("merge", files, params(), [], ctx);
    expect(plain).toEqual({
      kind: "pdf.merge",
      title: "PDF 合并 · 2 份 → 合并-1.pdf",
      inputs: ["/in/a.pdf", "/in/b.pdf"],
      params: { outputPath: "/out/合并-1.pdf" },
    });
    const pages = moveEntries(mergePagesInFileOrder(files), ["b:0"], { id: "a:0", before: true });
    const [paged] = buildPdfTasks("merge", files, params(), pages, ctx);
    expect(paged.params?.mergePages).toEqual([
      { path: "/in/b.pdf", pageIndex: 0 },
      { path: "/in/a.pdf", pageIndex: 0 },
      { path: "/in/a.pdf", pageIndex: 1 },
    ]);
    expect(buildPdfTasks("merge", [file("a", 2)], params(), [], ctx)).toEqual([]);
  });
});

describe("enablement and the range block", () => {
  test.each([
    [
      "watermark",
      [file("a", 5)],
      { watermarkPageMode: "range", pageRangeExpr: "9" },
      "页码 9 超出总页数 5",
    ],
    ["watermark", [file("a", 5)], { watermarkText: "  " }, "先写点水印字，或改成图片水印"],
    ["watermark", [file("a", 5)], { watermarkKind: "image" }, "先选一张水印图，或改成文字水印"],
    ["compress", [file("a", 5, { encrypted: true })], {}, "文件有密码保护，先在阅读器里解开"],
    ["organize", [file("a", 5)], {}, undefined],
  ] as const)("%s refuses %j", (tab, files, p, reason) => {
    const e = enablement(tab, files, params(p as Partial<PdfParams>), []);
    expect(e).toEqual({ enabled: false, reason });
  });

  test("start and end fields are clamped on leaving", () => {
    expect(commitRangeFields("0", "", 5)).toEqual({
      pageRangeStart: "1",
      pageRangeEnd: "1",
      pageRangeExpr: "1",
    });
    expect(commitRangeFields("4", "2", 5)).toMatchObject({ pageRangeExpr: "4" });
    expect(commitRangeFields("2", "99", 5)).toMatchObject({ pageRangeExpr: "2-5" });
  });

  test("the runs under the fields", () => {
    expect(rangeSummary("2-4", 1, 5, false).runsText).toBe("连续 3 页（第 2–4 页）");
    expect(rangeSummary("1,3,5-6", 1, 9, false).runsText).toBe(
      "非连续共 4 页 · 3 段；改起止会覆盖为连续区间",
    );
    expect(rangeSummary("1-3", 2, undefined, false).check).toBe("多份 PDF 各自校验页码");
    expect(rangeSummary("1-3", 1, undefined, true).check).toBe("正在读取页数…");
  });

  test("a click toggles a page, Shift adds the run from the last clicked one", () => {
    expect(clickSelection("1", 3, false, null)).toBe("1,3");
    expect(clickSelection("1,3", 6, true, 3)).toBe("1,3-6");
    expect(clickSelection("1,3", 3, false, 1)).toBe("1");
  });
});

describe("black-out page", () => {
  test("a drag under 0.01 either way makes no region", () => {
    expect(regionFromDrag({ x: 0.1, y: 0.1 }, { x: 0.105, y: 0.5 }, 0)).toBeNull();
    expect(regionFromDrag({ x: 0.5, y: 0.5 }, { x: 1.4, y: 0.2 }, 2, "r")).toEqual({
      id: "r",
      pageIndex: 2,
      x: 0.5,
      y: 0.2,
      w: 0.5,
      h: expect.closeTo(0.3, 9),
    });
  });

  test.each([
    [{ mode: "blackout", regions: [], stampImagePath: "" }, "先框一下要挡的", false],
    [{ mode: "blackout", regions: [{}, {}], stampImagePath: "" }, "圈了 2 处", true],
    [{ mode: "stamp", regions: [], stampImagePath: "/s.png" }, "准备盖章", true],
    [{ mode: "stamp", regions: [{}], stampImagePath: "/s.png" }, "圈了 1 处 · 还要盖章", true],
    [{ mode: "stamp", regions: [], stampImagePath: "" }, "先框一下要挡的", false],
  ] as const)("%j says %s", (p, status, queueable) => {
    const full = { ...p, outputDir: "/out", regions: p.regions as unknown as never[] };
    expect(editStatusText(full)).toBe(status);
    expect(canQueueEdit(true, full)).toBe(queueable);
    expect(canQueueEdit(true, { ...full, outputDir: " " })).toBe(false);
  });
});
