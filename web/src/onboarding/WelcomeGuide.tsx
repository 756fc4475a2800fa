// The full-window welcome guide of a first start: five steps, skipped or finished for good.
import {
  ArrowLeft,
  ArrowRight,
  FolderSync,
  Hand,
  type LucideIcon,
  Package,
  Rocket,
  Sailboat,
  ShieldCheck,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { settingsStore } from "../settings";
import { useSettings } from "../settings/use-settings";
import { WELCOME_STEPS, type WelcomeStep, welcomeKeyAction } from "./welcome-steps";
import "./onboarding.css";

const ICONS: Record<WelcomeStep["id"], LucideIcon> = {
  welcome: Hand,
  privacy: ShieldCheck,
  features: Package,
  autofolder: FolderSync,
  start: Rocket,
};

export function WelcomeGuide({ onFinish }: { onFinish: () => void }) {
  const [index, setIndex] = useState(0);
  const mascotStyle = useSettings().behavior.mascotStyle;
  const last = index === WELCOME_STEPS.length - 1;
  const step = WELCOME_STEPS[index];
  const Icon = ICONS[step.id];
  const done = useRef(false);

  const finish = () => {
    if (done.current) return;
    done.current = true;
    // The workspace shows even when the flag cannot be stored; the guide then returns next start.
    void settingsStore
      .setPath("onboarding.completed", true)
      .catch((e: unknown) => console.error("[onboarding] 保存引导状态失败", e));
    onFinish();
  };
  const next = () => (last ? finish() : setIndex(index + 1));
  const back = () => setIndex(Math.max(0, index - 1));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = welcomeKeyAction(e.key);
      if (!action) return;
      e.preventDefault();
      if (action === "next") next();
      else back();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  return (
    <div className="qb-welcome" role="dialog" aria-modal="true" aria-label="欢迎引导">
      <aside className="qb-welcome-side">
        <span className="qb-welcome-mascot" data-style={mascotStyle} aria-hidden>
          <span className="qb-welcome-mascot-eye" />
          <span className="qb-welcome-mascot-eye" />
        </span>
        <div className="qb-welcome-brand">
          <span className="qb-welcome-mark" aria-hidden>
            <Sailboat size={22} strokeWidth={1.8} />
          </span>
          <div>
            <strong>砚帆 Quillbox</strong>
            <span>本地文档与办公处理平台</span>
          </div>
        </div>
        <p className="qb-welcome-promise">你的文件，从始至终都在你的电脑上</p>
      </aside>
      <main className="qb-welcome-main">
        <header className="qb-welcome-header">
          <span>砚帆</span>
          <button type="button" className="qb-welcome-skip" onClick={finish}>
            跳过引导
          </button>
        </header>
        <div className="qb-welcome-step" key={step.id} data-step={step.id}>
          <span className="qb-welcome-icon" aria-hidden>
            <Icon size={26} />
          </span>
          <h1>{step.title}</h1>
          <p>{step.description}</p>
          <ul>
            {step.bullets.map((b) => (
              <li key={b}>{b}</li>
            ))}
          </ul>
        </div>
        <footer className="qb-welcome-footer">
          <span className="qb-welcome-dots">
            {WELCOME_STEPS.map((s, i) => (
              <button
                key={s.id}
                type="button"
                aria-label={`第${i + 1}步`}
                aria-current={i === index ? "step" : undefined}
                className="qb-welcome-dot"
                onClick={() => setIndex(i)}
              />
            ))}
          </span>
          <span className="qb-welcome-count">
            {index + 1} / {WELCOME_STEPS.length}
          </span>
          <span className="qb-welcome-nav">
            {index > 0 && (
              <button type="button" className="qb-welcome-back" onClick={back}>
                <ArrowLeft size={14} aria-hidden />
                上一步
              </button>
            )}
            <button type="button" className="qb-welcome-next" onClick={next}>
              {last ? "开始使用" : "下一步"}
              {!last && <ArrowRight size={14} aria-hidden />}
            </button>
          </span>
        </footer>
      </main>
    </div>
  );
}
