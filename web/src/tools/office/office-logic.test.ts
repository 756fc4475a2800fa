// The office tools' pure logic: sheet names as the native merge writes them, the text layer's
// assembly and count, and the creeping progress.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, test, vi } from "vitest";
import { assemblePageText } from "../pdf/extract-text";
import { mergedSheetNames, safeSheetName, sheetNamePreview, uniqueName } from "./excel-workbook";
import { creepingProgress, documentText, meaningfulCharCount } from "./pdf-to-word-convert";

vi.mock("../pdf/pdfjs-lib", () => import("../../test-support/node-pdfjs"));

interface NameTable {
  safeSheetName: { name: string; safe: string }[];
  uniqueName: { bases: string[]; names: string[] }[];
}

// Shared with the native merge's tests.
const table = JSON.parse(
  readFileSync(
    new URL("../../../../tests/excel_workbook/sheet_names.json", import.meta.url),
    "utf8",
  ),
) as NameTable;

describe("sheet names", () => {
  test.each(table.safeSheetName)("safe name of $name", ({ name, safe }) => {
    expect(safeSheetName(name)).toBe(safe);
  });

  test.each(table.uniqueName)("unique names of $bases.0 …", ({ bases, names }) => {
    const used = new Set<string>();
    expect(bases.map((b) => uniqueName(b, used))).toEqual(names);
  });

  test("a merge names each sheet after its workbook's stem", () => {
    expect(mergedSheetNames(["/d/a.xlsx", "/d/A.xls", "/d/b.xlsx"])).toEqual(["a", "A_2", "b"]);
    // A name that is only an extension is its own stem; its leading dot goes.
    expect(mergedSheetNames(["/d/.xlsx", "/d/Q1?.xlsx", "/d/Q1_.xlsm"])).toEqual([
      "xlsx",
      "Q1_",
      "Q1__2",
    ]);
  });

  test("the preview shows four names and counts the rest", () => {
    expect(sheetNamePreview(["/d/a.xlsx", "/d/A.xls", "/d/b.xlsx"]).text).toBe(
      "合进去会叫：a、A_2、b",
    );
    const six = ["1", "2", "3", "4", "5", "6"].map((n) => `/d/${n}.xlsx`);
    expect(sheetNamePreview(six)).toEqual({
      text: "合进去会叫：1、2、3、4 等 6 张",
      all: "1、2、3、4、5、6",
    });
  });
});

describe("text layer", () => {
  const item = (str: string, y: number) => ({ str, transform: [1, 0, 0, 1, 0, y] });

  test.each([
    ["words on one line get a space", [item("Hello", 700), item("World", 700)], "Hello World"],
    ["CJK characters never do", [item("中", 700), item("文", 700)], "中文"],
    ["5 units lower is a new line", [item("A", 700), item("B", 695)], "A\nB"],
    ["4 units lower is the same line", [item("A", 700), item("B", 696)], "A B"],
    ["empty items are skipped", [item("A", 700), item("", 300), item("B", 700)], "A B"],
    ["punctuation joins as it is", [item("Total:", 700), item("42", 700)], "Total:42"],
  ])("%s", (_, items, text) => {
    expect(assemblePageText(items)).toBe(text);
  });

  test("pages are joined by one empty line, empty pages left out", () => {
    expect(documentText(["第一页", "", "Page two"])).toBe("第一页\n\nPage two");
  });

  test("the count takes digits, Latin letters and CJK ideographs only", () => {
    expect(meaningfulCharCount("Año 2024：中文、㐀 — ＡＢ ü")).toBe(2 + 4 + 3);
  });
});

describe("creeping progress", () => {
  afterEach(() => vi.useRealTimers());

  test("creeps towards the target and stops short of it", () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    const creep = creepingProgress((p) => seen.push(p));
    creep.start(12, 34.8, "准备转换…");
    vi.advanceTimersByTime(160 * 200);
    creep.stop();
    expect(seen[0]).toBe(12);
    expect(seen.every((p, i) => i === 0 || p >= seen[i - 1])).toBe(true);
    // The end less 0.4 is 34.4: never shown as 35.
    expect(Math.max(...seen)).toBe(34);
  });

  test("starting again or stopping cancels the running creep", () => {
    vi.useFakeTimers();
    const seen: [number, string][] = [];
    const creep = creepingProgress((p, t) => seen.push([p, t]));
    creep.start(12, 34, "a");
    vi.advanceTimersByTime(160 * 3);
    creep.start(35, 78, "b");
    vi.advanceTimersByTime(160 * 3);
    creep.stop();
    const count = seen.length;
    vi.advanceTimersByTime(160 * 10);
    expect(seen.length).toBe(count);
    const firstB = seen.findIndex(([, t]) => t === "b");
    expect(seen.slice(firstB).every(([p, t]) => t === "b" && p >= 35)).toBe(true);
    expect(seen.filter(([, t]) => t === "a")).toHaveLength(4);
  });
});
