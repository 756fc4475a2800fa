// The home page: greeting, search, and every tool.
import { Search, ShieldCheck } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { anyDialogOpen } from "../../kit/dialog";
import { useActiveFestival } from "../../festive/active";
import { useSettings } from "../../settings/use-settings";
import { taskQueue } from "../../tasks";
import type { WorkspaceOps } from "../ops";
import { openFeedbackSurvey } from "./feedback";
import "./home.css";
import { homeGreeting } from "./greeting";
import { currentPlatform } from "./platform";
import {
  allToolsView,
  enterTarget,
  type HomeSearch,
  type HomeTarget,
  recommendedTools,
  searchHome,
  shortcutTools,
} from "./search";
import { FOCUS_HOME_SEARCH_EVENT } from "./search-shortcut";
import { ToolCard, ToolGroupGrid } from "./ToolCard";
import { bindFromCard } from "../../workflows/bind-action";
import { HomeRoutes } from "../../workflows/HomeRoutes";
import { workflowById } from "../../workflows/pending";
import { userRoutesStore } from "../../workflows/user-routes";
import { WorkflowCard } from "../../workflows/WorkflowCard";
import { GUIDE_IDS } from "../../kit/guide-ids";
import { type HomeWorkflowSource, useHomeWorkflows } from "./workflows";
import { RecentDone } from "./RecentDone";
import { TodayCard } from "./TodayCard";

export function Home({
  ops,
  platform = currentPlatform(),
  workflowSource,
}: {
  ops: WorkspaceOps;
  platform?: string;
  workflowSource?: HomeWorkflowSource;
}) {
  const { showAiModules } = useSettings().behavior;
  // Null while the decoration is off.
  const festival = useActiveFestival();
  const workflows = useHomeWorkflows(workflowSource);
  const [query, setQuery] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);
  const greeting = useMemo(() => homeGreeting(new Date(), festival), [festival]);
  const search = useMemo(
    () => searchHome(query, { showAiModules, workflows }),
    [query, showAiModules, workflows],
  );
  const mac = /Mac/i.test(platform);
  const modifier = mac ? "⌘" : "Ctrl";
  const shortcuts = useMemo(
    () => new Map(shortcutTools(search.groups, platform).map((t, i) => [t.id, i + 1])),
    [search, platform],
  );

  const open = (target: HomeTarget) =>
    target.kind === "workflow" ? ops.openWorkflow(target.id) : ops.openTool(target.id);

  useEffect(() => {
    inputRef.current?.focus();
    const focusSearch = () => {
      inputRef.current?.focus();
      inputRef.current?.select();
    };
    window.addEventListener(FOCUS_HOME_SEARCH_EVENT, focusSearch);
    return () => window.removeEventListener(FOCUS_HOME_SEARCH_EVENT, focusSearch);
  }, []);

  const shortcutsRef = useRef(shortcuts);
  shortcutsRef.current = shortcuts;
  const opsRef = useRef(ops);
  opsRef.current = ops;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey || !(mac ? e.metaKey : e.ctrlKey) || anyDialogOpen()) return;
      const digit = /^Digit([1-9])$/.exec(e.code ?? "")?.[1] ?? (/^[1-9]$/.test(e.key) && e.key);
      if (!digit) return;
      const id = [...shortcutsRef.current].find(([, n]) => n === Number(digit))?.[0];
      if (!id) return;
      e.preventDefault();
      opsRef.current.openTool(id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [mac]);

  const onInputKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    // Enter and Escape also confirm or drop an input method's candidates.
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter") {
      const target = enterTarget(search, platform);
      if (target) {
        e.preventDefault();
        open(target);
      }
    } else if (e.key === "Escape" && query !== "") {
      e.preventDefault();
      e.stopPropagation();
      setQuery("");
    }
  };

  const cards = { platform, shortcuts, modifier, onOpen: ops.openTool };
  return (
    <div className="qb-home">
      <header className="qb-home-hero">
        <h1 className="qb-home-title">{greeting.title}</h1>
        <p className="qb-home-subtitle">{greeting.subtitle}</p>
        <label className="qb-home-search" data-guide={GUIDE_IDS.homeSearch}>
          <Search size={18} aria-hidden="true" />
          <input
            ref={inputRef}
            type="text"
            value={query}
            placeholder="搜索工具或航线…"
            aria-label="搜索工具或航线"
            spellCheck={false}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onInputKey}
          />
        </label>
        {!search.query && (
          <p className="qb-home-privacy">
            <ShieldCheck size={14} aria-hidden="true" />
            文件在你电脑上处理，不会上传到任何服务器 · 断网也能用
          </p>
        )}
      </header>
      {search.query ? (
        <SearchResults
          search={search}
          rawQuery={query.trim()}
          onOpenWorkflow={ops.openWorkflow}
          {...cards}
        />
      ) : (
        <>
          <TodayCard onOpenTask={ops.openTasks} />
          <HomeRoutes onStart={ops.openWorkflow} onShowAll={ops.openWorkflows} />
          <RecentDone
            queue={taskQueue}
            onRedo={ops.openTaskRedo}
            onShowAll={() => ops.openTasks()}
          />
          <AllTools search={search} {...cards} />
        </>
      )}
    </div>
  );
}

interface CardProps {
  platform: string;
  shortcuts: ReadonlyMap<string, number>;
  modifier: string;
  onOpen: (id: string) => void;
}

function AllTools({ search, ...cards }: { search: HomeSearch } & CardProps) {
  const [expanded, setExpanded] = useState(false);
  const view = allToolsView(search.groups, cards.platform, expanded);
  return (
    <section className="qb-home-section">
      <h2 className="qb-home-section-title">全部工具</h2>
      {view.shown.map((g) => (
        <ToolGroupGrid key={g.category} name={g.name} tools={g.tools} {...cards} />
      ))}
      {expanded && view.planned.length > 0 && (
        <ToolGroupGrid name="规划中" tools={view.planned} {...cards} />
      )}
      {view.hiddenCount > 0 && (
        <button type="button" className="qb-home-link" onClick={() => setExpanded(!expanded)}>
          {expanded ? "收起" : `展开其余 ${view.hiddenCount} 个`}
        </button>
      )}
    </section>
  );
}

function SearchResults({
  search,
  rawQuery,
  onOpenWorkflow,
  ...cards
}: {
  search: HomeSearch;
  rawQuery: string;
  onOpenWorkflow: (id: string) => void;
} & CardProps) {
  if (search.workflows.length === 0 && search.toolCount === 0)
    return <NoMatch query={rawQuery} {...cards} />;
  return (
    <>
      {search.workflows.length > 0 && (
        <section className="qb-home-section">
          <h2 className="qb-home-section-title">航线（{search.workflows.length}）</h2>
          <div className="qb-workflow-grid">
            {search.workflows.map((w) => (
              <HomeWorkflowCard key={w.id} id={w.id} onOpen={onOpenWorkflow} />
            ))}
          </div>
        </section>
      )}
      {search.toolCount > 0 && (
        <section className="qb-home-section">
          <h2 className="qb-home-section-title">搜索结果（{search.toolCount}）</h2>
          {search.groups.map((g) => (
            <ToolGroupGrid key={g.category} name={g.name} tools={g.tools} {...cards} />
          ))}
        </section>
      )}
    </>
  );
}

/** A workflow found by the search, with what can be done with it from home. */
function HomeWorkflowCard({ id, onOpen }: { id: string; onOpen: (id: string) => void }) {
  const definition = workflowById(id);
  if (!definition) return null;
  const own = definition.routeId !== undefined;
  return (
    <WorkflowCard
      definition={definition}
      onStart={() => onOpen(id)}
      onBind={() => bindFromCard(definition)}
      onRemove={own ? () => userRoutesStore.remove(id) : undefined}
    />
  );
}

function NoMatch({ query, ...cards }: { query: string } & CardProps) {
  const recommended = recommendedTools(cards.platform);
  return (
    <section className="qb-home-section">
      <p className="qb-home-empty">未找到匹配「{query}」的工具或航线</p>
      <div className="qb-feedback-card">
        <h3>没找到「{query}」？告诉我们你需要什么</h3>
        <p>
          砚帆还在成长，难免有很多不足。我们很期待收到你的建议和想法，也非常重视每一位小伙伴的反馈——希望砚帆能帮到你。
        </p>
        <div className="qb-feedback-actions">
          <button type="button" className="qb-button-primary" onClick={openFeedbackSurvey}>
            填写反馈问卷
          </button>
          <span className="qb-feedback-note">砚帆用户反馈 · 帮助我们改进 · 约 2 分钟</span>
        </div>
      </div>
      {recommended.length > 0 && (
        <>
          <h2 className="qb-home-section-title">推荐功能</h2>
          <div className="qb-tool-grid">
            {recommended.map((t) => (
              <ToolCard
                key={t.id}
                tool={t}
                platform={cards.platform}
                modifier={cards.modifier}
                onOpen={cards.onOpen}
              />
            ))}
          </div>
        </>
      )}
    </section>
  );
}
