import { isOpenable, type ToolEntry, unavailableMark } from "../catalogue";
import { toolIcon } from "./tool-icons";

export function ToolCard({
  tool,
  platform,
  shortcut,
  modifier,
  onOpen,
}: {
  tool: ToolEntry;
  platform: string;
  /** 1-9 for the tools with a digit shortcut. */
  shortcut?: number;
  modifier: string;
  onOpen: (id: string) => void;
}) {
  const Icon = toolIcon(tool.id);
  const mark = unavailableMark(tool, platform);
  return (
    <button
      type="button"
      className={`qb-tool-card${isOpenable(tool, platform) ? "" : " is-unavailable"}`}
      data-tool-id={tool.id}
      onClick={() => onOpen(tool.id)}
    >
      <span className="qb-tool-card-icon" aria-hidden="true">
        <Icon size={20} strokeWidth={1.8} />
      </span>
      <span className="qb-tool-card-body">
        <span className="qb-tool-card-name">
          {tool.name}
          {mark && <span className="qb-tool-card-mark">{mark}</span>}
        </span>
        <span className="qb-tool-card-desc">{tool.description}</span>
      </span>
      {shortcut !== undefined && (
        <kbd className="qb-tool-card-key" title={`${modifier} ${shortcut}`}>
          {shortcut}
        </kbd>
      )}
    </button>
  );
}

/** Tool cards of one category under its name. */
export function ToolGroupGrid({
  name,
  tools,
  platform,
  shortcuts,
  modifier,
  onOpen,
}: {
  name: string;
  tools: readonly ToolEntry[];
  platform: string;
  shortcuts: ReadonlyMap<string, number>;
  modifier: string;
  onOpen: (id: string) => void;
}) {
  return (
    <div className="qb-tool-group">
      <h3 className="qb-tool-group-name">{name}</h3>
      <div className="qb-tool-grid">
        {tools.map((t) => (
          <ToolCard
            key={t.id}
            tool={t}
            platform={platform}
            shortcut={shortcuts.get(t.id)}
            modifier={modifier}
            onOpen={onOpen}
          />
        ))}
      </div>
    </div>
  );
}
