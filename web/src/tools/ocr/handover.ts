// Recognised text handed on to the text tools, and the page's small texts.
import { readText } from "../../files";
import { formatSize } from "../../kit/uploader/size";

export type OpenTextTools = (tab: "clean" | "invoice", text: string) => void;

/**
 * Opens the text tools with the saved result: invoice mode for the invoice target, else the
 * cleaning. A result that cannot be read opens them without text.
 */
export async function handOverToTextTools(
  target: string,
  output: string | undefined,
  openTextTools: OpenTextTools,
  read: (path: string) => Promise<string> = readText,
): Promise<void> {
  let text = "";
  if (output) text = await read(output).catch(() => "");
  openTextTools(target === "text-invoice" ? "invoice" : "clean", text);
}

/** The footer's line about the listed images. */
export function imagesSummary(sizes: readonly number[]): string {
  if (sizes.length === 0) return "暂无图片";
  return `共 ${sizes.length} 张 · ${formatSize(sizes.reduce((a, b) => a + b, 0))}`;
}

/** At this size an added image gets the hint that its preview takes a moment. */
export const LARGE_IMAGE_BYTES = 10 * 1024 * 1024;
