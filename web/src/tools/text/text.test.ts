import { describe, expect, test } from "vitest";
import { buildExtractText } from "../pdf/extract-text";
import { invoiceCsv, invoiceDisplayLines, extractInvoiceFields } from "./invoice";
import { cleanStatus } from "./status";
import { type CleanOptions, cleanText, RECOMMENDED_CLEAN_OPTIONS } from "./text-clean";

const none: CleanOptions = {
  removeQuillboxHeader: false,
  trimLines: false,
  removeEmptyLines: false,
  collapseSpaces: false,
  removeInvisibleChars: false,
  mergeBrokenLines: false,
  dedupeLines: false,
};
const only = (o: Partial<CleanOptions>) => ({ ...none, ...o });

describe("cleaning", () => {
  test("the recommended options on spaces, CJK gaps, tabs and CR LF", () => {
    expect(cleanText(" a  b \r\n\r\n中 文\t\tx", RECOMMENDED_CLEAN_OPTIONS)).toBe("a b\n中文 x");
  });

  test.each([
    ["这是一\n句话。", "这是一句话。"],
    ["第一句。\n第二句", "第一句。\n第二句"],
    ["总计\n1 项", "总计\n1 项"],
    ["标题\n（附注）", "标题\n（附注）"],
    ["上半\n\n下半", "上半\n下半"],
  ])("merging broken lines: %j", (input, want) => {
    expect(cleanText(input, only({ mergeBrokenLines: true }))).toBe(want);
  });

  test("dedupe keeps the first of lines far apart; collapse joins split Chinese", () => {
    expect(cleanText("甲\n乙\n丙\n甲\n丁", only({ dedupeLines: true }))).toBe("甲\n乙\n丙\n丁");
    expect(cleanText("中 文 字  and   more", only({ collapseSpaces: true }))).toBe(
      "中文字 and more",
    );
    expect(cleanText("　全角　", only({ trimLines: true }))).toBe("全角");
  });

  test("invisible characters go, tab and LF stay", () => {
    expect(
      cleanText("a\u200Bb\uFEFF\u0007c\td\u00AD\ne\u007F", only({ removeInvisibleChars: true })),
    ).toBe("abc\td\ne");
  });

  test("the extraction header and the no-text hint are removed, the page blocks stay", () => {
    const file = buildExtractText("/x/报告.pdf", [
      { page: 1, text: "第一页内容", fromOcr: false },
      { page: 2, text: null, fromOcr: false },
    ]).text;
    const cleaned = cleanText(file, only({ removeQuillboxHeader: true }));
    expect(cleaned).toBe(
      "--- 第 1 页 ---\n\n第一页内容\n\n--- 第 2 页 ---\n\n(本页未检测到可提取文字)",
    );
    const blank = buildExtractText("/x/空.pdf", [{ page: 1, text: null, fromOcr: false }]).text;
    expect(cleanText(blank, only({ removeQuillboxHeader: true }))).toBe(
      "--- 第 1 页 ---\n\n(本页未检测到可提取文字)",
    );
  });
});

describe("invoice fields", () => {
  test("number, total and dates in their usual forms", () => {
    const f = extractInvoiceFields(
      "发票代码：011001900111\r\n发票号码：12345678\n价税合计 ￥1,130.00\n税额 130.00",
    );
    expect(f).toMatchObject({
      invoiceCode: "011001900111",
      invoiceNumber: "12345678",
      totalAmount: "1,130.00",
      taxAmount: "130.00",
    });
    for (const date of ["2024年3月5日", "2024-03-05", "2024/3/5"]) {
      expect(extractInvoiceFields(`开票日期：${date}`).date).toBe(date);
    }
  });

  test("buyer and seller by name; one tax id is the buyer's", () => {
    const text =
      "购买方\n名称：甲公司, 北京\n纳税人识别号：91110000ABCDEFGH12\n销售方 名称: 乙公司\n";
    const f = extractInvoiceFields(text);
    expect(f).toMatchObject({
      buyer: "甲公司, 北京",
      seller: "乙公司",
      buyerTaxId: "91110000ABCDEFGH12",
    });
    expect(f.sellerTaxId).toBeUndefined();
    expect(invoiceDisplayLines(f)[0]).toBe("发票代码: —");
    expect(invoiceCsv(f)).toBe(
      "发票代码,发票号码,开票日期,价税合计,税额,购买方,销售方,购方税号,销方税号\n" +
        ',,,,,"甲公司, 北京",乙公司,91110000ABCDEFGH12,',
    );
    expect(invoiceCsv({ buyer: 'say "hi"' }).split("\n")[1]).toBe(',,,,,"say ""hi""",,,');
  });
});

describe("the status after cleaning", () => {
  test.each([
    ["a", "a", "文本与整理前相同，可调整右侧选项后重试"],
    ["a  b\n", "a b", "已整理完成，减少 2 个字符 · 可复制或另存 TXT"],
    // A character outside the basic plane is one character, not two.
    ["𠀀 𠀀", "𠀀𠀀", "已整理完成，减少 1 个字符 · 可复制或另存 TXT"],
    ["a\u200b", "b\u200c", "已整理完成 · 可复制或另存 TXT"],
  ])("%j → %j", (before, after, want) => {
    expect(cleanStatus(before, after)).toBe(want);
  });
});
