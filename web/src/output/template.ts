// Name templates of output files ("合并-{date}{time}.pdf", "{base}-p{page}.pdf").

export type DateFormat = "ymd" | "ymd-hm";

export interface TemplateValues {
  name?: string;
  base?: string;
  page?: string;
  index?: number;
  dateFormat?: DateFormat | string;
  now?: Date;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/**
 * Replaces every token once, in a fixed order; a replacement is never scanned again, so a file
 * called "{date}.pdf" keeps its name.
 */
export function expandTemplate(template: string, values: TemplateValues = {}): string {
  const now = values.now ?? new Date();
  const hm = pad(now.getHours()) + pad(now.getMinutes());
  const ymd = pad(now.getFullYear(), 4) + pad(now.getMonth() + 1) + pad(now.getDate());
  const index = values.index !== undefined ? String(values.index) : undefined;
  const tokens: [string, string][] = [
    ["{name}", values.name || "file"],
    ["{base}", values.base || values.name || "file"],
    ["{page}", values.page || index || "1"],
    ["{date}", values.dateFormat === "ymd-hm" ? `${ymd}-${hm}` : ymd],
    ["{time}", hm],
    ["{index}", index ?? "1"],
  ];
  // Split on every token at once: replacing one after the other would expand tokens that an
  // earlier replacement brought in.
  const pattern = /\{(name|base|page|date|time|index)\}/g;
  const table = new Map(tokens);
  return template.replace(pattern, (token) => table.get(token) ?? token);
}
