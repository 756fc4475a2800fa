// One workflow as a card: what it is for, its steps, and what can be done with it.
import type { GuideId } from "../kit/guide-ids";
import { canBind } from "./binding";
import type { WorkflowDefinition } from "./definitions";
import "./workflows.css";

export interface WorkflowCardProps {
  definition: WorkflowDefinition;
  onStart: () => void;
  onSaveAs?: () => void;
  onBind?: () => void;
  onRemove?: () => void;
  guide?: GuideId;
}

export function WorkflowCard({
  definition: def,
  onStart,
  onSaveAs,
  onBind,
  onRemove,
  guide,
}: WorkflowCardProps) {
  const Icon = def.icon;
  return (
    <article className="qb-workflow-card" data-guide={guide} aria-label={def.title}>
      <header className="qb-workflow-card__head">
        <span className="qb-workflow-card__icon" aria-hidden="true">
          <Icon size={18} strokeWidth={1.8} />
        </span>
        <span className="qb-workflow-tag">{def.roleLabel}</span>
      </header>
      <h3 className="qb-workflow-card__title">{def.title}</h3>
      <p className="qb-workflow-card__steps">{def.steps.join(" → ")}</p>
      <p className="qb-workflow-card__summary">{def.summary}</p>
      <div className="qb-workflow-card__actions">
        <button type="button" className="qb-workflow-card__start" onClick={onStart}>
          开始
        </button>
        {onSaveAs && (
          <button type="button" className="qb-workflow-card__action" onClick={onSaveAs}>
            另存为我的
          </button>
        )}
        {onBind && canBind(def) && (
          <button type="button" className="qb-workflow-card__action" onClick={onBind}>
            绑到这个文件夹
          </button>
        )}
        {onRemove && (
          <button type="button" className="qb-workflow-card__action is-danger" onClick={onRemove}>
            移除
          </button>
        )}
      </div>
    </article>
  );
}
