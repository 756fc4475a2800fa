// What the recents view lists for a tab and a search.
import type { RecentFileRecord, ToolUsageRecord } from "../../db/recents-table";
import { findTool } from "../catalogue";

export type RecentsTab = "all" | "tools" | "files" | "pinned";

export interface RecentsShown {
  tools: ToolUsageRecord[] | null;
  files: RecentFileRecord[] | null;
}

/** The catalogue's name, or the id of a tool the catalogue does not know. */
export const toolName = (toolId: string): string => findTool(toolId)?.name ?? toolId;

/** Each list is null where the tab has no such section. */
export function filterRecents(
  tools: readonly ToolUsageRecord[],
  files: readonly RecentFileRecord[],
  tab: RecentsTab,
  query: string,
): RecentsShown {
  const q = query.trim().toLowerCase();
  const has = (text: string) => text.toLowerCase().includes(q);
  const toolShown = (t: ToolUsageRecord) =>
    (tab !== "pinned" || t.pinned) && (!q || has(toolName(t.toolId)) || has(t.toolId));
  const fileShown = (f: RecentFileRecord) => !q || has(f.name) || has(f.path) || has(f.toolId);
  return {
    tools: tab === "files" ? null : tools.filter(toolShown),
    files: tab === "all" || tab === "files" ? files.filter(fileShown) : null,
  };
}

/** The two lines shown when nothing is listed. */
export function recentsEmptyText(tab: RecentsTab, query: string): [string, string] {
  const q = query.trim();
  if (q) return [`未找到与「${q}」匹配的记录`, "试试其它关键词"];
  const second = "处理过的工具和文件会自动出现在这里";
  return [tab === "pinned" ? "还没有固定的工具" : "暂无最近记录", second];
}

const IMAGE_EXTS = new Set(["png", "jpg", "jpeg", "webp", "bmp"]);
export const hasThumbnail = (ext: string): boolean => IMAGE_EXTS.has(ext.toLowerCase());
