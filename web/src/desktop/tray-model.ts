// What the tray shows: the title beside the icon, the tooltip and the menu, from the active
// tasks, the automatic folders and the user's routes. Each item's id says what choosing it does.
import type { TrayMenuEntry } from "../shell-api/desktop";

export const TRAY_ID = "main";
export const DEFAULT_TRAY_TOOLTIP = "砚帆 Quillbox · 左键显示 · 右键菜单";
const MAX_TASK_LINES = 3;
const MAX_ROUTES = 3;

export interface TrayTask {
  id: string;
  title: string;
  status: string;
  current?: string | null;
}

export interface TrayState {
  /** Queued and running tasks, in the queue's order. */
  active: readonly TrayTask[];
  folderWatch: {
    enabled: boolean;
    /** Some watcher has a folder. */
    hasFolder: boolean;
    watching: boolean;
    /** The last event's summary while watching; null when nothing happened yet. */
    lastSummary: string | null;
  };
  routes: readonly { id: string; title: string }[];
}

export type TrayAction =
  | { kind: "task"; taskId: string }
  | { kind: "cancel"; taskId: string }
  | { kind: "tool"; toolId: string }
  | { kind: "route"; routeId: string }
  | {
      kind:
        | "show"
        | "home"
        | "tasks"
        | "workflows"
        | "folder-watch-on"
        | "folder-watch-off"
        | "folder-watch-settings"
        | "website"
        | "feedback"
        | "quit";
    };

export const QUICK_TOOLS = [
  { toolId: "pdf-compress", label: "PDF 压缩" },
  { toolId: "pdf-merge", label: "PDF 合并" },
  { toolId: "image-ocr", label: "图片 OCR" },
] as const;

const SEPARATOR: TrayMenuEntry = { separator: true };
const WITH_ID = new Set(["task", "cancel", "tool", "route"]);

export function trayItemId(action: TrayAction): string {
  switch (action.kind) {
    case "task":
    case "cancel":
      return `${action.kind}:${action.taskId}`;
    case "tool":
      return `tool:${action.toolId}`;
    case "route":
      return `route:${action.routeId}`;
    default:
      return action.kind;
  }
}

/** The action of a chosen item; null for an id this menu never made. */
export function trayActionOf(itemId: string): TrayAction | null {
  const colon = itemId.indexOf(":");
  if (colon < 0) return PLAIN_KINDS.has(itemId) ? ({ kind: itemId } as TrayAction) : null;
  const kind = itemId.slice(0, colon);
  const rest = itemId.slice(colon + 1);
  if (!WITH_ID.has(kind) || !rest) return null;
  if (kind === "tool") return { kind, toolId: rest };
  if (kind === "route") return { kind, routeId: rest };
  return { kind: kind as "task" | "cancel", taskId: rest };
}

const PLAIN_KINDS = new Set<string>([
  "show",
  "home",
  "tasks",
  "workflows",
  "folder-watch-on",
  "folder-watch-off",
  "folder-watch-settings",
  "website",
  "feedback",
  "quit",
]);

function folderWatchPart(fw: TrayState["folderWatch"]): string {
  if (!fw.watching) return "";
  return fw.lastSummary ? `自动文件夹 · ${fw.lastSummary}` : "自动文件夹开着";
}

export function trayTooltip(state: Pick<TrayState, "active" | "folderWatch">): string {
  const fw = folderWatchPart(state.folderWatch);
  if (state.active.length === 0)
    return fw ? `砚帆 Quillbox — ${fw} · 左键显示` : DEFAULT_TRAY_TOOLTIP;
  const running = state.active.filter((t) => t.status === "running").length;
  const queued = state.active.length - running;
  const parts = [
    fw,
    running > 0 ? `${running} 个进行中` : "",
    queued > 0 ? `${queued} 个排着队` : "",
  ].filter(Boolean);
  return `砚帆 Quillbox — ${parts.join("，")} · 左键显示`;
}

function taskLine(task: TrayTask): string {
  const state = task.status === "running" ? "进行中" : "排队";
  const current = task.current?.trim();
  return `${state} · ${task.title}${current ? ` — ${current}` : ""}`;
}

const item = (action: TrayAction, label: string): TrayMenuEntry => ({
  id: trayItemId(action),
  label,
});

function folderWatchItem(fw: TrayState["folderWatch"]): TrayMenuEntry {
  if (!fw.hasFolder) return item({ kind: "folder-watch-settings" }, "自动文件夹 · 去设置");
  return fw.enabled
    ? item({ kind: "folder-watch-off" }, "关闭自动文件夹")
    : item({ kind: "folder-watch-on" }, "打开自动文件夹");
}

export interface TrayModel {
  title: string;
  tooltip: string;
  menu: TrayMenuEntry[];
}

export function buildTrayModel(state: TrayState): TrayModel {
  const menu: TrayMenuEntry[] = [];
  const { active } = state;
  if (active.length > 0) {
    for (const task of active.slice(0, MAX_TASK_LINES)) {
      menu.push(item({ kind: "task", taskId: task.id }, taskLine(task)));
      menu.push(item({ kind: "cancel", taskId: task.id }, "  取消此任务"));
    }
    if (active.length > MAX_TASK_LINES)
      menu.push(item({ kind: "tasks" }, `另有 ${active.length - MAX_TASK_LINES} 个任务…`));
    menu.push(SEPARATOR);
  }
  menu.push(
    item({ kind: "show" }, "打开砚帆"),
    item({ kind: "home" }, "打开工作台"),
    item({ kind: "tasks" }, "打开任务"),
    item({ kind: "workflows" }, "打开航线"),
    SEPARATOR,
    folderWatchItem(state.folderWatch),
    SEPARATOR,
    ...QUICK_TOOLS.map((t) => item({ kind: "tool", toolId: t.toolId }, t.label)),
  );
  const routes = state.routes.slice(0, MAX_ROUTES);
  if (routes.length > 0) {
    menu.push(SEPARATOR);
    for (const r of routes) menu.push(item({ kind: "route", routeId: r.id }, `我的 · ${r.title}`));
  }
  menu.push(
    SEPARATOR,
    item({ kind: "website" }, "访问官网"),
    item({ kind: "feedback" }, "意见反馈"),
    SEPARATOR,
    item({ kind: "quit" }, "退出"),
  );
  return {
    title: active.length > 0 ? String(active.length) : "",
    tooltip: trayTooltip(state),
    menu,
  };
}
