import { describe, expect, test } from "vitest";
import {
  anchorSpanExpression,
  checkPageExpression,
  formatPageExpression,
  parsePageExpression,
  rangeExpression,
  removePageSpan,
  resolvePageExpression,
  selectedPagesForMode,
  singlePageRun,
  togglePageInExpression,
} from "./expressions";

const pages = (expr: string) => {
  const runs = parsePageExpression(expr);
  if (!runs) return null;
  return runs.flatMap(([a, b]) => Array.from({ length: b - a + 1 }, (_, i) => a + i));
};

describe("page expressions", () => {
  test.each([
    ["1,3,5-8", [1, 3, 5, 6, 7, 8]],
    ["3,1,3", [1, 3]],
    [" 2 - 4 , 9 ", [2, 3, 4, 9]],
    ["3.0", [3]],
    ["1-2,2-3", [1, 2, 3]],
  ])("%j selects %j", (expr, want) => {
    expect(pages(expr)).toEqual(want);
  });

  test.each([
    "",
    " ",
    "8-5",
    "0",
    "1,",
    ",1",
    "1,,2",
    "a",
    " , ",
    "1-3-5",
    "-5",
    "5-",
    "1e3",
    "0x10",
    "+5",
    "2.5",
  ])("%j is invalid", (expr) => {
    expect(parsePageExpression(expr)).toBeNull();
  });

  test("messages for the user, with the page count known and unknown", () => {
    expect(checkPageExpression("  ").message).toBe("请填写页码，如 1,3,5-8");
    expect(checkPageExpression("1,,2", 10).message).toBe(
      "格式无效，请使用逗号分隔页码，范围用 - 连接（如 1,3,5-8）",
    );
    expect(checkPageExpression("1,3,5-8")).toEqual({ valid: true, message: "已选 6 页" });
    expect(checkPageExpression("1,3,5-8", 12)).toEqual({
      valid: true,
      message: "文档共 12 页；已选 6 页",
    });
    expect(checkPageExpression("2,14-20,13", 12)).toEqual({
      valid: false,
      message: "页码 13 超出总页数 12",
    });
    expect(checkPageExpression("10-20", 12).message).toBe("页码 13 超出总页数 12");
  });

  test("a huge range answers at once, never enumerating its pages", () => {
    expect(checkPageExpression("1-999999999").message).toBe("已选 999999999 页");
    expect(checkPageExpression("1-999999999", 5).message).toBe("页码 6 超出总页数 5");
    expect(() => resolvePageExpression("1-999999999", 5)).toThrow("页码 6 超出文档页数（共 5 页）");
  });

  test("resolving for a run gives zero-based indices or the run's messages", () => {
    expect(resolvePageExpression("3,1-2", 3)).toEqual([0, 1, 2]);
    expect(() => resolvePageExpression("x", 3)).toThrow("页码格式无效");
    expect(() => resolvePageExpression("1", 0)).toThrow("PDF 没有页面");
    expect(() => resolvePageExpression("2-3", 1)).toThrow("页码 2 超出文档页数（共 1 页）");
  });

  test("set operations the previews use", () => {
    expect(formatPageExpression([5, 1, 2, 3, 3])).toBe("1-3,5");
    expect(formatPageExpression([])).toBe("");
    expect(removePageSpan("1-10", 4, 6)).toBe("1-3,7-10");
    expect(removePageSpan("1-3", 1, 3)).toBe("");
    expect(removePageSpan("1,,x", 1, 2)).toBe("1,,x");
    expect(singlePageRun("4-7")).toEqual({ start: 4, end: 7 });
    expect(singlePageRun("4")).toEqual({ start: 4, end: 4 });
    expect(singlePageRun("1,3")).toBeNull();
    expect(singlePageRun("")).toBeNull();
    expect(togglePageInExpression("1-3", 2)).toBe("1,3");
    expect(togglePageInExpression("1,3", 2)).toBe("1-3");
    expect(togglePageInExpression("2", 2)).toBe("");
    expect(togglePageInExpression("", 4)).toBe("4");
    expect(anchorSpanExpression(7, 3)).toBe("3-7");
    expect(anchorSpanExpression(3, 3)).toBe("3");
    expect(selectedPagesForMode("all", "", 3)).toEqual([1, 2, 3]);
    expect(selectedPagesForMode("range", "2-3", 3)).toEqual([2, 3]);
    expect(selectedPagesForMode("range", "2-9", 3)).toEqual([]);
    expect(selectedPagesForMode("all", "", 0)).toEqual([]);
  });

  test.each([
    ["5-8", "", "", "5-8"],
    ["", "", "", "1"],
    ["", "4", "", "4"],
    ["", "", "6", "6"],
    ["", "3", "3", "3"],
    ["", "2", "5", "2-5"],
  ])("range fields (%j, %j, %j) read as %j", (expr, start, end, want) => {
    expect(rangeExpression(expr, start, end)).toBe(want);
  });
});
