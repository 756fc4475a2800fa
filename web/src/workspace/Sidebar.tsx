// The column left of every non-tool view: the views, the tools and what is still to come.
import {
  ChevronDown,
  ChevronRight,
  History,
  House,
  ListChecks,
  type LucideIcon,
  Route,
  Sailboat,
  Search,
  Settings,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { FestiveParticles, FestiveSceneCard } from "../festive/FestiveScene";
import { useActiveFestival } from "../festive/active";
import { GUIDE_IDS, type GuideId } from "../kit/guide-ids";
import { readLocal, writeLocal } from "../kit/storage";
import { shortcutLabel } from "../settings/shortcut";
import { useUpdateNotice } from "../update/use-update-ui";
import { useSettings } from "../settings/use-settings";
import { currentPlatform } from "./home/platform";
import { toolIcon } from "./home/tool-icons";
import type { WorkspaceOps } from "./ops";
import "./Sidebar.css";
import {
  openableToolGroups,
  UPCOMING_OPEN_KEY,
  upcomingEntries,
  upcomingOpen,
} from "./sidebar-groups";

const VIEWS: readonly {
  view: string;
  icon: LucideIcon;
  label: string;
  title?: string;
  open(ops: WorkspaceOps): void;
}[] = [
  { view: "home", icon: House, label: "工作台", open: (ops) => ops.back() },
  {
    view: "recents",
    icon: History,
    label: "常用记录",
    title: "常用工具与处理过的文件",
    open: (ops) => ops.openRecents(),
  },
  {
    view: "tasks",
    icon: ListChecks,
    label: "任务记录",
    title: "全部任务与处理结果",
    open: (ops) => ops.openTasks(),
  },
  {
    view: "workflows",
    icon: Route,
    label: "航线",
    title: "多步处理，一条线走完",
    open: (ops) => ops.openWorkflows(),
  },
];

export function Sidebar({
  view,
  placeholderId,
  ops,
  platform = currentPlatform(),
}: {
  view: string;
  placeholderId?: string;
  ops: WorkspaceOps;
  platform?: string;
}) {
  const { showAiModules, searchShortcut, searchShortcutKey } = useSettings().behavior;
  const groups = openableToolGroups(showAiModules, platform);
  const upcoming = upcomingEntries(showAiModules, platform);
  const [open, setOpen] = useState(() =>
    upcomingOpen(readLocal(UPCOMING_OPEN_KEY), upcoming.length),
  );
  const placeholderShown = view === "placeholder";
  const upcomingShown = open || placeholderShown;
  const update = useUpdateNotice();
  const mac = /Mac/i.test(platform);
  const festival = useActiveFestival();

  const toggleUpcoming = () => {
    const next = !upcomingShown;
    setOpen(next);
    writeLocal(UPCOMING_OPEN_KEY, String(next));
  };

  return (
    <nav className="qb-sidebar" aria-label="导航" data-festive={festival?.id}>
      {festival && <FestiveParticles festival={festival} />}
      <div className="qb-sidebar-brand">
        <span className="qb-sidebar-logo" aria-hidden="true">
          <Sailboat size={20} strokeWidth={1.8} />
          {festival && <span className="qb-festive-badge">{festival.badge}</span>}
        </span>
        <span className="qb-sidebar-brand-text">
          <span className="qb-sidebar-brand-name">砚帆</span>
          {update ? (
            <button type="button" className="qb-sidebar-update" onClick={update.open}>
              <span className="qb-sidebar-update-dot" aria-hidden="true" />
              有新版本 · 点这里
            </button>
          ) : (
            <span className="qb-sidebar-brand-sub">Quillbox · 本地办公</span>
          )}
        </span>
      </div>

      <div className="qb-sidebar-views">
        {VIEWS.map((v) => (
          <SidebarItem
            key={v.view}
            icon={v.icon}
            label={v.label}
            title={v.title}
            active={view === v.view}
            guide={v.view === "workflows" ? GUIDE_IDS.sidebarRoutes : undefined}
            onClick={() => v.open(ops)}
          />
        ))}
      </div>

      <div className="qb-sidebar-tools">
        {groups.map((g) => (
          <div key={g.category} className="qb-sidebar-group">
            <div className="qb-sidebar-group-name">{g.name}</div>
            {g.tools.map((t) => (
              <SidebarItem
                key={t.id}
                icon={toolIcon(t.id)}
                label={t.name}
                title={t.description}
                active={view === t.view}
                onClick={() => ops.openTool(t.id)}
              />
            ))}
          </div>
        ))}
        {upcoming.length > 0 && (
          <div className="qb-sidebar-group">
            <button
              type="button"
              className="qb-sidebar-upcoming-toggle"
              aria-expanded={upcomingShown}
              onClick={toggleUpcoming}
            >
              {upcomingShown ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
              <span>规划中</span>
              <span className="qb-sidebar-count">{upcoming.length}</span>
            </button>
            {upcomingShown &&
              upcoming.map((e) => (
                <SidebarItem
                  key={e.id}
                  icon={toolIcon(e.id)}
                  label={e.name}
                  title={e.description}
                  muted
                  active={placeholderShown && placeholderId === e.id}
                  onClick={() => ops.openPlaceholder(e.id)}
                />
              ))}
          </div>
        )}
      </div>

      {festival && <FestiveSceneCard festival={festival} />}
      <div className="qb-sidebar-footer">
        <SidebarItem
          icon={Settings}
          label="设置"
          active={view === "settings"}
          onClick={() => ops.openSettings()}
        />
        {searchShortcut && (
          <span className="qb-sidebar-hint">
            <Search size={13} aria-hidden="true" />
            <kbd>{shortcutLabel(searchShortcutKey, mac)}</kbd>
          </span>
        )}
      </div>
    </nav>
  );
}

function SidebarItem({
  icon: Icon,
  label,
  title,
  active,
  muted,
  onClick,
  guide,
}: {
  icon: LucideIcon;
  label: string;
  title?: string;
  active: boolean;
  muted?: boolean;
  onClick: () => void;
  guide?: GuideId;
}) {
  const ref = useRef<HTMLButtonElement>(null);
  // An entry made current from elsewhere (a placeholder opened from home) may sit below the fold.
  useEffect(() => {
    if (active) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [active]);
  return (
    <button
      ref={ref}
      type="button"
      className={`qb-sidebar-item${active ? " is-active" : ""}${muted ? " is-muted" : ""}`}
      title={title}
      aria-current={active ? "page" : undefined}
      data-guide={guide}
      onClick={onClick}
    >
      <Icon size={16} strokeWidth={1.8} aria-hidden="true" />
      <span className="qb-sidebar-item-label">{label}</span>
    </button>
  );
}
