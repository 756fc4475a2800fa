// The 航线 view: the recommended workflows with search and role chips, and the user's own routes.
import { ArrowLeft, Search } from "lucide-react";
import { useState } from "react";

import { GUIDE_IDS } from "../kit/guide-ids";
import { RoutesTour } from "../onboarding/PageTours";
import { bindFromCard } from "./bind-action";
import { filterWorkflows, useOwnRoutes } from "./catalogue";
import { BUILTIN_WORKFLOWS, ROLES, type RoleId, type WorkflowDefinition } from "./definitions";
import { SaveRouteDialog } from "./SaveRouteDialog";
import { userRoutesStore } from "./user-routes";
import { WorkflowCard } from "./WorkflowCard";
import "./workflows.css";

export interface WorkflowsViewOps {
  back(): void;
  openWorkflow(id: string): void;
}

type Tab = "recommended" | "mine";

export function WorkflowsView({
  ops,
  onBind = bindFromCard,
}: {
  ops: WorkflowsViewOps;
  onBind?: (def: WorkflowDefinition) => void;
}) {
  const own = useOwnRoutes();
  const [tab, setTab] = useState<Tab>("recommended");
  const [query, setQuery] = useState("");
  const [role, setRole] = useState<RoleId | "all">("all");
  const [saving, setSaving] = useState<WorkflowDefinition | null>(null);
  const shown = filterWorkflows(BUILTIN_WORKFLOWS, query, role);

  let line = `把多步处理串成一条线 · 内置 ${BUILTIN_WORKFLOWS.length} 条`;
  if (own.length > 0) line += ` · 我的 ${own.length}`;

  return (
    <section className="qb-routes">
      <header className="qb-routes__header">
        <button type="button" className="qb-routes__back" title="返回工作台" onClick={ops.back}>
          <ArrowLeft size={16} aria-hidden="true" />
          返回
        </button>
        <div>
          <h1>航线</h1>
          <p className="qb-routes__line">{line}</p>
        </div>
      </header>
      <div className="qb-routes__tabs" role="tablist" data-guide={GUIDE_IDS.routesTabs}>
        {(
          [
            ["recommended", "推荐", BUILTIN_WORKFLOWS.length],
            ["mine", "我的", own.length],
          ] as const
        ).map(([id, label, count]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className="qb-routes__tab"
            onClick={() => setTab(id)}
          >
            {label}
            <span className="qb-routes__count">{count}</span>
          </button>
        ))}
      </div>

      {tab === "recommended" ? (
        <>
          <div className="qb-routes__filters" data-guide={GUIDE_IDS.routesFilters}>
            <label className="qb-routes__search">
              <Search size={16} aria-hidden="true" />
              <input
                type="text"
                value={query}
                placeholder="搜索航线名称或岗位…"
                aria-label="搜索航线名称或岗位"
                onChange={(e) => setQuery(e.target.value)}
              />
            </label>
            <div className="qb-routes__chips" role="group" aria-label="岗位">
              {[{ id: "all" as const, label: "全部" }, ...ROLES].map((r) => (
                <button
                  key={r.id}
                  type="button"
                  className="qb-routes__chip"
                  aria-pressed={role === r.id}
                  onClick={() => setRole(r.id)}
                >
                  {r.label}
                </button>
              ))}
            </div>
          </div>
          {shown.length > 0 ? (
            <div className="qb-workflow-grid">
              {shown.map((def, i) => (
                <WorkflowCard
                  key={def.id}
                  definition={def}
                  guide={i === 0 ? GUIDE_IDS.routesCard : undefined}
                  onStart={() => ops.openWorkflow(def.id)}
                  onSaveAs={() => setSaving(def)}
                  onBind={() => onBind(def)}
                />
              ))}
            </div>
          ) : (
            <div className="qb-routes__empty">
              <p>{query.trim() ? `未找到与「${query.trim()}」匹配的航线` : "暂无航线"}</p>
              <p className="qb-routes__hint">试试其它关键词或切换岗位筛选</p>
            </div>
          )}
        </>
      ) : own.length > 0 ? (
        <>
          <p className="qb-routes__hint qb-routes__intro">
            从推荐另存过来的，步骤一样；你改过的名字和输出目录会记在这儿。
          </p>
          <div className="qb-workflow-grid">
            {own.map(({ route, definition }) => (
              <WorkflowCard
                key={route.id}
                definition={definition}
                onStart={() => ops.openWorkflow(route.id)}
                onBind={() => onBind(definition)}
                onRemove={() => userRoutesStore.remove(route.id)}
              />
            ))}
          </div>
        </>
      ) : (
        <div className="qb-routes__empty">
          <p>还没有我的航线</p>
          <p className="qb-routes__hint">
            看中某条推荐，点「另存为我的」，改个名字和输出文件夹就行。步骤跟原场景一样，方便下次一键再跑。
          </p>
          <button
            type="button"
            className="qb-workflow-primary"
            onClick={() => setTab("recommended")}
          >
            去推荐看看
          </button>
        </div>
      )}

      {saving && (
        <SaveRouteDialog
          definition={saving}
          onCancel={() => setSaving(null)}
          onSave={(input) => {
            userRoutesStore.save(input);
            setSaving(null);
            setTab("mine");
          }}
        />
      )}
      <RoutesTour active={tab === "recommended"} />
    </section>
  );
}
