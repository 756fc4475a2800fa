// What the sidebar lists: the openable tools by category and the group of what is still to come.
import {
  isOpenable,
  PLANNED_MODULES,
  TOOL_CATEGORIES,
  type ToolCategory,
  type ToolEntry,
  toolsByCategory,
} from "./catalogue";

export interface UpcomingEntry {
  id: string;
  name: string;
  description: string;
}

/** Planned modules that belong to a category; the others sort after every category. */
const MODULE_CATEGORY: Readonly<Record<string, ToolCategory>> = { "ai-hub": "ai" };

export const UPCOMING_OPEN_KEY = "quillbox-sidebar-upcoming-open";
const OPEN_BY_DEFAULT_MAX = 5;

export function openableToolGroups(
  showAiModules: boolean,
  platform: string,
): { category: ToolCategory; name: string; tools: ToolEntry[] }[] {
  return toolsByCategory(showAiModules)
    .map((g) => ({ ...g, tools: g.tools.filter((t) => isOpenable(t, platform)) }))
    .filter((g) => g.tools.length > 0);
}

/** Planned modules and the tools that do not open here, by category, then by name. */
export function upcomingEntries(showAiModules: boolean, platform: string): UpcomingEntry[] {
  const rank = (c: ToolCategory | undefined) =>
    c === undefined ? TOOL_CATEGORIES.length : TOOL_CATEGORIES.findIndex((x) => x.id === c);
  const tools = toolsByCategory(showAiModules)
    .flatMap((g) => g.tools)
    .filter((t) => !isOpenable(t, platform))
    .map((t) => ({ entry: t, rank: rank(t.category) }));
  const modules = PLANNED_MODULES.filter(
    (m) => showAiModules || MODULE_CATEGORY[m.id] !== "ai",
  ).map((m) => ({ entry: m, rank: rank(MODULE_CATEGORY[m.id]) }));
  return [...tools, ...modules]
    .sort((a, b) => a.rank - b.rank || a.entry.name.localeCompare(b.entry.name, "zh-Hans-CN"))
    .map(({ entry: { id, name, description } }) => ({ id, name, description }));
}

/** The remembered choice ("true"/"false"), else open when the group is short. */
export function upcomingOpen(stored: string | null, count: number): boolean {
  if (stored === "true") return true;
  if (stored === "false") return false;
  return count <= OPEN_BY_DEFAULT_MAX;
}
