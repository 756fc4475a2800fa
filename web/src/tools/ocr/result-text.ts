// The recognition result file: a header, then one block per image in input order.
import type { OcrResult } from "./client";

const RULE = "-".repeat(40);

/** zh-CN, 24-hour, whatever the system's locale (under C the web view would answer in English). */
export function generatedAt(date: Date): string {
  return date.toLocaleString("zh-CN", { hour12: false });
}

export function ocrResultText(results: OcrResult[], now: Date = new Date()): string {
  const ok = results.filter((r) => r.success).length;
  const header = [
    "# Quillbox OCR",
    "",
    `共 ${results.length} 张图片，成功 ${ok} 张`,
    `生成时间: ${generatedAt(now)}`,
    "",
    RULE,
    "",
  ].join("\n");
  const blocks = results.map((r) =>
    r.success
      ? `# ${r.fileName}\n\n${r.text || "(未识别到文字)"}`
      : `# ${r.fileName}\n\n[失败] ${r.error || "未知错误"}`,
  );
  return `${header}\n${blocks.join(`\n\n${RULE}\n\n`)}`;
}
