// The home page's block of recommended workflows.
import { GUIDE_IDS } from "../kit/guide-ids";
import { bindFromCard } from "./bind-action";
import { BUILTIN_WORKFLOWS, type WorkflowDefinition } from "./definitions";
import { WorkflowCard } from "./WorkflowCard";

const SHOWN = 3;

export function HomeRoutes({
  onStart,
  onShowAll,
  onBind = bindFromCard,
}: {
  onStart: (id: string) => void;
  onShowAll: () => void;
  onBind?: (def: WorkflowDefinition) => void;
}) {
  return (
    <section className="qb-home-section qb-home-routes" data-guide={GUIDE_IDS.homeRoutes}>
      <header className="qb-home-routes__head">
        <h2 className="qb-home-section-title">推荐航线</h2>
        <span className="qb-home-routes__sub">多步一条线</span>
        <button type="button" className="qb-home-link" onClick={onShowAll}>
          查看全部
        </button>
      </header>
      <div className="qb-workflow-grid">
        {BUILTIN_WORKFLOWS.slice(0, SHOWN).map((def) => (
          <WorkflowCard
            key={def.id}
            definition={def}
            onStart={() => onStart(def.id)}
            onBind={() => onBind(def)}
          />
        ))}
      </div>
    </section>
  );
}
