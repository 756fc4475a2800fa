// What the text tools page says after it cleaned a text.

export const CLEAN_IDLE_STATUS =
  "整理后结果在左侧编辑区，可复制或另存为 TXT；发票类文本可切到「发票信息提取」。";

/** Fewer characters counts whole characters, not UTF-16 units. */
export function cleanStatus(before: string, after: string): string {
  if (after === before) return "文本与整理前相同，可调整右侧选项后重试";
  const fewer = [...before].length - [...after].length;
  return fewer > 0
    ? `已整理完成，减少 ${fewer} 个字符 · 可复制或另存 TXT`
    : "已整理完成 · 可复制或另存 TXT";
}
