// 常用记录: the tools used and the files handled, to open, reveal, pin and remove again.
import { FileText, FolderOpen, Pin, PinOff, SquareArrowOutUpRight, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";

import type { RecentFileRecord, ToolUsageRecord } from "../../db/recents-table";
import { copyText } from "../../kit/layout/clipboard";
import { formatSize } from "../../kit/uploader/size";
import { recentsStore } from "../../recents";
import type { RecentsStore } from "../../recents/store";
import { convertFileSrc, invoke } from "../../shell-api";
import { findTool, isOpenable } from "../catalogue";
import { currentPlatform } from "../home/platform";
import { toolIcon } from "../home/tool-icons";
import { relativeTime } from "../time-texts";
import { EmptyState, SearchKeyHint, ViewHeader, ViewSearch, ViewTabs } from "../ViewHeader";
import { ContextMenu, type MenuAt, type MenuEntry } from "./ContextMenu";
import {
  filterRecents,
  hasThumbnail,
  type RecentsTab,
  recentsEmptyText,
  toolName,
} from "./recents-filter";
import "./recents-view.css";

export interface RecentsViewDeps {
  store: Pick<
    RecentsStore,
    "getTools" | "getFiles" | "subscribe" | "togglePin" | "removeTool" | "removeFile" | "clearAll"
  >;
  openPath(path: string): Promise<unknown>;
  revealPath(path: string): Promise<unknown>;
  copy(text: string): Promise<void>;
  platform: string;
}

const defaultDeps = (): RecentsViewDeps => ({
  store: recentsStore,
  openPath: (path) => invoke("open_path", { path }),
  revealPath: (path) => invoke("reveal_path", { path }),
  copy: copyText,
  platform: currentPlatform(),
});

// Open and reveal failures are of no use to show; a store failure is logged.
const quietly = (work: () => Promise<unknown>) => () => void work().catch(() => {});
const logged = (work: () => Promise<unknown>) => () =>
  void work().catch((e: unknown) => console.error("[recents]", e));

const TABS: readonly { id: RecentsTab; label: string }[] = [
  { id: "all", label: "全部" },
  { id: "tools", label: "工具" },
  { id: "files", label: "文件" },
  { id: "pinned", label: "已固定" },
];

export function RecentsView({
  onBack,
  onOpenTool,
  deps: given,
}: {
  onBack: () => void;
  onOpenTool: (toolId: string) => void;
  deps?: Partial<RecentsViewDeps>;
}) {
  const [deps] = useState(() => ({ ...defaultDeps(), ...given }));
  const { store } = deps;
  const tools = useSyncExternalStore(store.subscribe, store.getTools);
  const files = useSyncExternalStore(store.subscribe, store.getFiles);
  const [tab, setTab] = useState<RecentsTab>("all");
  const [query, setQuery] = useState("");
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const searchRef = useRef<HTMLInputElement>(null);
  useEffect(() => searchRef.current?.focus(), []);

  const shown = filterRecents(tools, files, tab, query);
  const nothing = !shown.tools?.length && !shown.files?.length;
  const [emptyTitle, emptyHint] = recentsEmptyText(tab, query);
  const openMenu = (e: React.MouseEvent, entries: MenuEntry[]) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, entries });
  };

  return (
    <section className="qb-view qb-recents-view">
      <ViewHeader
        title="常用记录"
        line={`常用工具与处理过的文件 · 工具 ${tools.length} · 文件 ${files.length}`}
        onBack={onBack}
      >
        <ViewTabs tabs={TABS} value={tab} onChange={setTab} />
        <button type="button" className="qb-task-button" onClick={logged(() => store.clearAll())}>
          清空（保留固定）
        </button>
        <SearchKeyHint />
      </ViewHeader>
      <div className="qb-recents-body">
        <ViewSearch
          value={query}
          onChange={setQuery}
          placeholder="搜索工具名、文件名或路径…"
          inputRef={searchRef}
          className="qb-recents-search"
        />
        {nothing ? (
          <EmptyState title={emptyTitle} hint={emptyHint} />
        ) : (
          <>
            {!!shown.tools?.length && (
              <section className="qb-recents-section">
                <h2>工具 · {shown.tools.length}</h2>
                {shown.tools.map((t) => (
                  <ToolRow
                    key={t.toolId}
                    tool={t}
                    deps={deps}
                    onOpen={onOpenTool}
                    onMenu={openMenu}
                  />
                ))}
              </section>
            )}
            {!!shown.files?.length && (
              <section className="qb-recents-section">
                <h2>文件 · {shown.files.length}</h2>
                {shown.files.map((f) => (
                  <FileRow key={f.id} file={f} deps={deps} onMenu={openMenu} />
                ))}
              </section>
            )}
          </>
        )}
      </div>
      {menu && <ContextMenu menu={menu} onClose={closeMenu} />}
    </section>
  );
}

type OnMenu = (e: React.MouseEvent, entries: MenuEntry[]) => void;

function HoverButton({
  label,
  onClick,
  children,
}: {
  label: string;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      className="qb-recents-hover-button"
      title={label}
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {children}
    </button>
  );
}

function ToolRow({
  tool,
  deps,
  onOpen,
  onMenu,
}: {
  tool: ToolUsageRecord;
  deps: RecentsViewDeps;
  onOpen: (toolId: string) => void;
  onMenu: OnMenu;
}) {
  const { store } = deps;
  const Icon = toolIcon(tool.toolId);
  const entry = findTool(tool.toolId);
  const openable = !!entry && isOpenable(entry, deps.platform);
  const pinLabel = tool.pinned ? "取消固定" : "固定到顶部";
  const pin = logged(() => store.togglePin(tool.toolId));
  const remove = logged(() => store.removeTool(tool.toolId));
  const open = () => onOpen(tool.toolId);
  return (
    <div
      className="qb-recents-row"
      role="button"
      tabIndex={0}
      data-tool-id={tool.toolId}
      onClick={open}
      onKeyDown={(e) => e.key === "Enter" && open()}
      onContextMenu={(e) =>
        onMenu(e, [
          { label: openable ? "打开" : "查看详情", run: open },
          { label: pinLabel, run: pin },
          "separator",
          { label: "从常用记录移除", run: remove },
        ])
      }
    >
      <span className="qb-recents-icon">
        <Icon size={18} aria-hidden="true" />
      </span>
      <div className="qb-recents-main">
        <div className="qb-recents-name">
          {tool.pinned && <Pin size={12} className="qb-recents-pin" aria-label="已固定" />}
          {toolName(tool.toolId)}
        </div>
        <div className="qb-recents-meta">
          {tool.usageCount > 0 && `${tool.usageCount} 次 · `}
          {relativeTime(tool.lastUsedAt)}
        </div>
      </div>
      <div className="qb-recents-hover">
        <HoverButton label={pinLabel} onClick={pin}>
          {tool.pinned ? <PinOff size={14} /> : <Pin size={14} />}
        </HoverButton>
        <HoverButton label="移除" onClick={remove}>
          <X size={14} />
        </HoverButton>
      </div>
    </div>
  );
}

function FileRow({
  file,
  deps,
  onMenu,
}: {
  file: RecentFileRecord;
  deps: RecentsViewDeps;
  onMenu: OnMenu;
}) {
  const open = quietly(() => deps.openPath(file.path));
  const reveal = quietly(() => deps.revealPath(file.path));
  const remove = logged(() => deps.store.removeFile(file.id));
  const meta = [toolName(file.toolId)];
  if (typeof file.size === "number") meta.push(formatSize(file.size));
  meta.push(relativeTime(file.lastAt));
  return (
    <div
      className="qb-recents-row"
      data-file-id={file.id}
      title={file.path}
      onDoubleClick={open}
      onContextMenu={(e) =>
        onMenu(e, [
          { label: "打开", run: open },
          { label: "打开所在目录", run: reveal },
          { label: "复制路径", run: logged(() => deps.copy(file.path)) },
          "separator",
          { label: "从常用记录移除", run: remove },
        ])
      }
    >
      <span className="qb-recents-thumb">
        {hasThumbnail(file.ext) ? (
          <img src={convertFileSrc(file.path)} alt="" loading="lazy" decoding="async" />
        ) : (
          <FileText size={18} aria-hidden="true" />
        )}
      </span>
      <div className="qb-recents-main">
        <div className="qb-recents-name">
          {file.name}
          <span className={`qb-recents-role is-${file.role}`}>
            {file.role === "input" ? "输入" : "输出"}
          </span>
        </div>
        <div className="qb-recents-meta">{meta.join(" · ")}</div>
        <div className="qb-recents-path">{file.path}</div>
      </div>
      <div className="qb-recents-hover">
        <HoverButton label="打开" onClick={open}>
          <SquareArrowOutUpRight size={14} />
        </HoverButton>
        <HoverButton label="打开所在目录" onClick={reveal}>
          <FolderOpen size={14} />
        </HoverButton>
        <HoverButton label="移除" onClick={remove}>
          <X size={14} />
        </HoverButton>
      </div>
    </div>
  );
}
