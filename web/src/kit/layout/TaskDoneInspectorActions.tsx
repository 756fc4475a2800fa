// What can be done with a finished task's result: one prominent action, the rest folded away.
import { ChevronDown, type LucideIcon } from "lucide-react";
import { useId, useState } from "react";

import { InspectorActionButton } from "./InspectorBlocks";

export interface TaskDoneAction {
  id: string;
  label: string;
  icon?: LucideIcon;
  onClick: () => void;
  className?: string;
}

export interface TaskDoneInspectorActionsProps {
  actions: readonly TaskDoneAction[];
  primaryId: string;
}

export function TaskDoneInspectorActions({ actions, primaryId }: TaskDoneInspectorActionsProps) {
  const [moreOpen, setMoreOpen] = useState(false);
  const listId = useId();
  const primary = actions.find((a) => a.id === primaryId) ?? actions[0];
  const others = actions.filter((a) => a !== primary);
  if (!primary) return null;
  return (
    <div className="qb-done-actions">
      <InspectorActionButton
        variant="primary"
        icon={primary.icon}
        label={primary.label}
        onClick={primary.onClick}
        className={primary.className}
      />
      {others.length > 0 ? (
        <>
          <button
            type="button"
            className="qb-done-actions-more"
            aria-expanded={moreOpen}
            aria-controls={listId}
            onClick={() => setMoreOpen((o) => !o)}
          >
            <span>更多操作</span>
            <ChevronDown className="qb-chevron" size={14} aria-hidden="true" />
          </button>
          {moreOpen ? (
            <div id={listId} className="qb-done-actions-list">
              {others.map((a) => (
                <InspectorActionButton
                  key={a.id}
                  icon={a.icon}
                  label={a.label}
                  onClick={a.onClick}
                  className={a.className}
                />
              ))}
            </div>
          ) : null}
        </>
      ) : null}
    </div>
  );
}
