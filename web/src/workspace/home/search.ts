// What the home page lists for a query, and which entry Enter or Ctrl+digit opens.
import {
  isOpenable,
  TOOLS,
  type ToolCategory,
  type ToolEntry,
  toolsByCategory,
} from "../catalogue";
import type { HomeWorkflow } from "./workflows";

export interface ToolGroup {
  category: ToolCategory;
  name: string;
  tools: ToolEntry[];
}

export interface HomeSearch {
  /** Trimmed and lower-cased; empty without a query. */
  query: string;
  workflows: HomeWorkflow[];
  /** Matching tools by category, empty groups left out. */
  groups: ToolGroup[];
  toolCount: number;
}

export type HomeTarget = { kind: "workflow"; id: string } | { kind: "tool"; id: string };

export const SHORTCUT_TOOL_COUNT = 9;
const RECOMMENDED_COUNT = 4;

export function normalizeQuery(raw: string): string {
  return raw.trim().toLowerCase();
}

const contains = (text: string | undefined, q: string) =>
  text !== undefined && text.toLowerCase().includes(q);

export function toolMatches(tool: ToolEntry, q: string): boolean {
  return contains(tool.name, q) || contains(tool.description, q);
}

export function workflowMatches(w: HomeWorkflow, q: string): boolean {
  return (
    contains(w.title, q) ||
    contains(w.summary, q) ||
    contains(w.roleLabel, q) ||
    contains(w.roleChipLabel, q)
  );
}

export function searchHome(
  rawQuery: string,
  options: { showAiModules: boolean; workflows: readonly HomeWorkflow[] },
): HomeSearch {
  const query = normalizeQuery(rawQuery);
  const groups = toolsByCategory(options.showAiModules)
    .map((g) => ({ ...g, tools: g.tools.filter((t) => toolMatches(t, query)) }))
    .filter((g) => g.tools.length > 0);
  return {
    query,
    workflows: query ? options.workflows.filter((w) => workflowMatches(w, query)) : [],
    groups,
    toolCount: groups.reduce((n, g) => n + g.tools.length, 0),
  };
}

/** The tools Ctrl+1..9 open: the first nine openable ones, in category order. */
export function shortcutTools(groups: readonly ToolGroup[], platform: string): ToolEntry[] {
  return groups
    .flatMap((g) => g.tools)
    .filter((t) => isOpenable(t, platform))
    .slice(0, SHORTCUT_TOOL_COUNT);
}

/** What Enter opens; nothing without a query. */
export function enterTarget(search: HomeSearch, platform: string): HomeTarget | null {
  if (!search.query) return null;
  if (search.workflows.length > 0) return { kind: "workflow", id: search.workflows[0].id };
  const tools = search.groups.flatMap((g) => g.tools);
  const tool = tools.find((t) => isOpenable(t, platform)) ?? tools[0];
  return tool ? { kind: "tool", id: tool.id } : null;
}

export interface AllToolsView {
  /** Openable tools by category; only the first category while collapsed. */
  shown: ToolGroup[];
  /** The tools not openable here, listed only while expanded. */
  planned: ToolEntry[];
  /** Tools the collapsed view leaves out, the not openable ones included. */
  hiddenCount: number;
}

export function allToolsView(
  groups: readonly ToolGroup[],
  platform: string,
  expanded: boolean,
): AllToolsView {
  const openable = groups
    .map((g) => ({ ...g, tools: g.tools.filter((t) => isOpenable(t, platform)) }))
    .filter((g) => g.tools.length > 0);
  const planned = groups.flatMap((g) => g.tools.filter((t) => !isOpenable(t, platform)));
  const total = groups.reduce((n, g) => n + g.tools.length, 0);
  const firstCount = openable[0]?.tools.length ?? 0;
  return {
    shown: expanded ? openable : openable.slice(0, 1),
    planned: expanded ? planned : [],
    hiddenCount: total - firstCount,
  };
}

/** Offered when nothing matches. */
export function recommendedTools(platform: string): ToolEntry[] {
  return TOOLS.filter((t) => t.recommended && isOpenable(t, platform)).slice(0, RECOMMENDED_COUNT);
}
