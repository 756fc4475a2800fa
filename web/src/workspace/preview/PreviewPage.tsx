// The hidden preview page behind the settings' version line: the AI modules' switch and a glimpse
// of what is planned.
import { ArrowLeft, Sparkles } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { readLocal, writeLocal } from "../../kit/storage";
import { useSettings } from "../../settings/use-settings";
import { Row, Toggle, saveSetting } from "../settings/parts";
import { useAppVersion } from "../settings/GeneralTab";
import { pickQuote } from "./quotes";
import { countVisit, VISITS_KEY } from "./visits";
import "./preview.css";

export const CONFETTI_PIECES = 48;
export const CONFETTI_MS = 3200;
const STARS = 40;
const CONFETTI_COLOURS = ["#f59e0b", "#ef4444", "#10b981", "#3b82f6", "#a855f7", "#ec4899"];

const ROADMAP = [
  "图文排版多格式导出 · 公众号 / 小程序 HTML",
  "AI 工作台 · 本地优先文档助手",
  "批量流水线 · 多任务自动排队",
  "输出模板 · 发票与合同统一归档",
  "Excel 合并 / 拆分 / 转 CSV",
  "图片格式互转 · 文件整理与去重",
];

function Confetti() {
  const [shown, setShown] = useState(true);
  useEffect(() => {
    const timer = setTimeout(() => setShown(false), CONFETTI_MS);
    return () => clearTimeout(timer);
  }, []);
  if (!shown) return null;
  return (
    <div className="qb-preview-confetti" aria-hidden>
      {Array.from({ length: CONFETTI_PIECES }, (_, i) => (
        <span
          key={i}
          style={{
            left: `${(i * 29 + 7) % 100}%`,
            background: CONFETTI_COLOURS[i % CONFETTI_COLOURS.length],
            animationDelay: `${(i % 12) * 60}ms`,
            ["--spin" as string]: `${((i * 47) % 720) - 360}deg`,
            ["--drift" as string]: `${((i * 31) % 120) - 60}px`,
          }}
        />
      ))}
    </div>
  );
}

function StarField() {
  return (
    <div className="qb-preview-stars" aria-hidden>
      {Array.from({ length: STARS }, (_, i) => (
        <span
          key={i}
          style={{
            left: `${(i * 41 + 3) % 100}%`,
            top: `${(i * 67 + 13) % 100}%`,
            animationDelay: `${(i % 9) * 0.4}s`,
          }}
        />
      ))}
    </div>
  );
}

export function PreviewPage({ onBack }: { onBack: () => void }) {
  const { behavior } = useSettings();
  const version = useAppVersion();
  const [visit] = useState(() =>
    countVisit({ read: () => readLocal(VISITS_KEY), write: (v) => writeLocal(VISITS_KEY, v) }),
  );
  const quote = useMemo(() => pickQuote(), []);
  const ai = behavior.showAiModules;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) onBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onBack]);

  return (
    <section className="qb-preview" aria-label="预览">
      <StarField />
      <Confetti />
      <header className="qb-preview-header">
        <button type="button" className="qb-preview-back" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden />
          返回设置
        </button>
      </header>
      <div className="qb-preview-body">
        <span className="qb-preview-icon" aria-hidden>
          <Sparkles size={28} />
        </span>
        <h1>你找到了隐藏入口</h1>
        <p className="qb-preview-sub">产品情报站 · 预览开关仅在此处，修改后立即保存</p>
        <p className="qb-preview-note">关闭后左侧对应入口会立即隐藏</p>
        <div className="qb-preview-tiles">
          <div>
            <span>访问序号</span>
            <strong>#{visit}</strong>
          </div>
          <div>
            <span>版本</span>
            <strong>v{version}</strong>
          </div>
          <div>
            <span>构建</span>
            <strong>正式构建</strong>
          </div>
          <div>
            <span>AI 预览</span>
            <strong data-on={ai || undefined}>{ai ? "已开启" : "未开启"}</strong>
          </div>
        </div>
        <div className="qb-preview-card">
          <Row label="显示 AI 规划模块" hint="左侧 AI 分组与「AI 工作台」占位">
            <Toggle
              label="显示 AI 规划模块"
              checked={ai}
              onChange={(v) => void saveSetting("behavior.showAiModules", v)}
            />
          </Row>
        </div>
        <div className="qb-preview-card">
          <h2>路线图 · 机密预览</h2>
          <ul>
            {ROADMAP.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </div>
        <blockquote className="qb-preview-quote">「{quote}」</blockquote>
        <p className="qb-preview-footer">
          设置页顶部版本号连点 6 次可进入 · 可在「危险操作」中恢复全部默认
        </p>
      </div>
    </section>
  );
}
