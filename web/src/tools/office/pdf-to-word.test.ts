// The PDF-to-Word flow on real PDFs read by pdf.js, with the native side scripted: which result
// wins, which text a failure shows, and that every opened document is released.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { makePdfFixtures, type PdfFixtures } from "../../test-support/pdf-fixtures";

vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });

const NOT_INSTALLED = "还没安装转换功能。请先点「立即下载安装」，或选择已下载好的安装文件。";

const native = vi.hoisted(() => ({
  pdfToDocx: (): unknown => {
    throw "";
  },
  layoutChars: 0,
  written: [] as { path: string; text: string }[],
  opened: 0,
  destroyed: 0,
}));

vi.mock("./commands", () => ({
  pdfToDocx: async () => native.pdfToDocx(),
  docxMeaningfulChars: async () => native.layoutChars,
  writeTextDocx: async (path: string, text: string) => void native.written.push({ path, text }),
  statSize: async (path: string) => (path.endsWith(".pdf") ? 1000 : 200),
}));
vi.mock("../pdf/pdfjs-lib", () => import("../../test-support/node-pdfjs"));
vi.mock("../pdf/pdfjs", async (importActual) => {
  const actual = await importActual<typeof import("../pdf/pdfjs")>();
  return {
    openPdfFile: async (path: string) => {
      const doc = await actual.openPdfFile(path);
      native.opened++;
      const destroy = doc.destroy.bind(doc);
      doc.destroy = () => (native.destroyed++, destroy());
      return doc;
    },
  };
});

const { convertPdfToDocxSmart } = await import("./pdf-to-word-convert");

let pdf: PdfFixtures;
beforeAll(async () => {
  pdf = await makePdfFixtures();
});
afterAll(() => expect(native.destroyed).toBe(native.opened));

beforeEach(() => {
  native.written.length = 0;
  native.layoutChars = 0;
});

const rejectWith = (text: string) => () => {
  throw text;
};
const layoutAnswer = () => ({
  inputPath: pdf.alpha,
  outputPath: "/o/layout.docx",
  beforeBytes: 1000,
  afterBytes: 5000,
});

describe("without a layout answer", () => {
  test("the text layer goes to the default name or the chosen one", async () => {
    native.pdfToDocx = rejectWith(NOT_INSTALLED);
    const steps: number[] = [];
    const result = await convertPdfToDocxSmart(pdf.alpha, "/o", (p) => steps.push(p));
    expect(result).toEqual({
      inputPath: pdf.alpha,
      outputPath: "/o/alpha.docx",
      beforeBytes: 1000,
      afterBytes: 200,
      mode: "text-layer",
      meaningfulChars: expect.any(Number),
    });
    expect(native.written).toEqual([
      {
        path: "/o/alpha.docx",
        text: "Alpha page 1 SECRET1\n\nAlpha page 2 SECRET2\n\nAlpha page 3 SECRET3",
      },
    ]);
    expect(result.meaningfulChars).toBe(3 * "Alphapage1SECRET1".length);
    expect(steps.at(-1)).toBe(96);
    expect(steps).toEqual([...steps].sort((a, b) => a - b));

    await convertPdfToDocxSmart(pdf.alpha, "/o", undefined, undefined, "/x/chosen.docx");
    expect(native.written.at(-1)?.path).toBe("/x/chosen.docx");
  });

  test.each([
    [
      "the not-installed text gives way to the scan's own text",
      NOT_INSTALLED,
      "这份几乎读不出字，换「提取文字」或先 OCR 再试",
    ],
    ["any other native text wins", "转换失败：engine crashed", "转换失败：engine crashed"],
  ])("a scan: %s", async (_, rejection, shown) => {
    native.pdfToDocx = rejectWith(rejection);
    await expect(convertPdfToDocxSmart(pdf.scan, "/o")).rejects.toThrow(shown);
    expect(native.written).toEqual([]);
  });

  test("a cancel between pages stops with 已取消 and writes nothing", async () => {
    native.pdfToDocx = rejectWith(NOT_INSTALLED);
    let pages = 0;
    const progress = (_: number, text: string) => {
      if (text === "正在整理正文…") pages++;
    };
    await expect(
      convertPdfToDocxSmart(pdf.report, "/o", progress, () => pages >= 3),
    ).rejects.toThrow("已取消");
    expect(native.written).toEqual([]);
  });
});

describe("with a layout answer", () => {
  test("enough characters keep the layout file", async () => {
    native.pdfToDocx = layoutAnswer;
    native.layoutChars = 48;
    expect(await convertPdfToDocxSmart(pdf.alpha, "/o")).toEqual({
      ...layoutAnswer(),
      mode: "layout",
      meaningfulChars: 48,
    });
    expect(native.written).toEqual([]);
  });

  test("a nearly empty one is rewritten from the text layer in its place", async () => {
    native.pdfToDocx = layoutAnswer;
    native.layoutChars = 47;
    const result = await convertPdfToDocxSmart(pdf.alpha, "/o", undefined, undefined, "/x/c.docx");
    expect(result).toMatchObject({
      outputPath: "/o/layout.docx",
      beforeBytes: 1000,
      afterBytes: 200,
      mode: "text-layer",
    });
    expect(native.written.map((w) => w.path)).toEqual(["/o/layout.docx"]);
  });
});
