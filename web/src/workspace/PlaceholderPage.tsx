// The page of a tool or planned module that does not open here.
import { ArrowLeft, Construction, MonitorX } from "lucide-react";

import {
  COMING_SOON_MARK,
  findTool,
  isSupportedOn,
  PLANNED_MODULES,
  UNSUPPORTED_MARK,
} from "./catalogue";
import { openFeedbackSurvey, openWebsite } from "./home/feedback";
import { currentPlatform } from "./home/platform";
import { toolIcon } from "./home/tool-icons";
import "./PlaceholderPage.css";

/** The coming-soon sentence for a tool or module. */
export function comingSoonText(id: string, title: string): string {
  const local = id.startsWith("ai") ? " AI 能力将默认在本机运行，不上传办公文档。" : "";
  return `「${title}」正在开发中，后续版本将提供本地、离线能力。${local}`;
}

function lookup(id: string): { name: string; description: string } | undefined {
  return findTool(id) ?? PLANNED_MODULES.find((m) => m.id === id);
}

export function PlaceholderPage({
  id,
  onBack,
  platform = currentPlatform(),
}: {
  id: string;
  onBack: () => void;
  platform?: string;
}) {
  const entry = lookup(id);
  if (!entry) {
    return (
      <div className="qb-placeholder">
        <div className="qb-placeholder-unknown">
          <h1>未知功能</h1>
          <button type="button" className="qb-placeholder-link" onClick={onBack}>
            返回
          </button>
        </div>
      </div>
    );
  }
  const tool = findTool(id);
  const unsupported = tool !== undefined && !isSupportedOn(tool, platform);
  const Icon = toolIcon(id);
  return (
    <div className="qb-placeholder">
      <header className="qb-placeholder-header">
        <button type="button" className="qb-placeholder-back" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden="true" />
          返回
        </button>
      </header>
      <main className="qb-placeholder-body">
        <span className="qb-placeholder-icon" aria-hidden="true">
          <Icon size={30} strokeWidth={1.6} />
        </span>
        <h1 className="qb-placeholder-title">{entry.name}</h1>
        <p className="qb-placeholder-desc">{entry.description}</p>
        <section className="qb-placeholder-card">
          {unsupported ? (
            <>
              <h2>
                <MonitorX size={16} aria-hidden="true" />
                {UNSUPPORTED_MARK}
              </h2>
              <p>「{entry.name}」目前仅 Windows 可用。如需当前系统支持，欢迎通过下方告诉我们。</p>
              <div className="qb-placeholder-actions">
                <button
                  type="button"
                  className="qb-placeholder-primary"
                  onClick={openFeedbackSurvey}
                >
                  用户反馈
                </button>
                <button type="button" className="qb-placeholder-secondary" onClick={openWebsite}>
                  访问官网
                </button>
              </div>
            </>
          ) : (
            <>
              <h2>
                <Construction size={16} aria-hidden="true" />
                {COMING_SOON_MARK}
              </h2>
              <p>{comingSoonText(id, entry.name)}</p>
              <p className="qb-placeholder-hint">可在设置 → 用户反馈 中告诉我们你的使用场景</p>
            </>
          )}
        </section>
      </main>
    </div>
  );
}
