// The two one-time shortcut hints over the workspace.
import { Keyboard, X } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState, useSyncExternalStore } from "react";

import { matchesShortcut, shortcutLabel } from "../settings/shortcut";
import { useSettings } from "../settings/use-settings";
import { currentViewStore } from "../workspace/current-view";
import { requestOpenSettings } from "../workspace/navigation";
import { SAVE_COACH, SEARCH_COACH, startCoach, type CoachTimer, useSaveHintActive } from "./coach";
import { hintStore } from "./hints";
import "./onboarding.css";

function useSeen(key: string): boolean {
  return useSyncExternalStore(hintStore.subscribe, () => hintStore.hasSeen(key));
}

function CoachMark({
  hintKey,
  delayMs,
  active,
  shortcutKey,
  title,
  children,
}: {
  hintKey: string;
  delayMs: number;
  active: boolean;
  shortcutKey: string;
  title: string;
  children: ReactNode;
}) {
  const seen = useSeen(hintKey);
  const [shown, setShown] = useState(false);
  const timer = useRef<CoachTimer | null>(null);

  useEffect(() => {
    if (!active || seen) return;
    const t = startCoach(delayMs, {
      onShow: () => setShown(true),
      onEnd: () => {
        setShown(false);
        hintStore.markSeen(hintKey);
      },
    });
    timer.current = t;
    // The shortcut itself ends the hint: it did its job.
    const onKey = (e: KeyboardEvent) => {
      if (matchesShortcut(e, shortcutKey, true)) t.dismiss();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      t.cancel();
      timer.current = null;
      setShown(false);
    };
  }, [active, seen, delayMs, hintKey, shortcutKey]);

  if (!shown) return null;
  return (
    <div
      className="qb-coach"
      role="status"
      data-coach={hintKey}
      onPointerEnter={() => timer.current?.pause()}
      onPointerLeave={() => timer.current?.resume()}
    >
      <Keyboard size={16} aria-hidden />
      <div className="qb-coach-text">
        <strong>{title}</strong>
        <span>{children}</span>
      </div>
      <button
        type="button"
        className="qb-coach-close"
        aria-label="关闭提示"
        onClick={() => timer.current?.dismiss()}
      >
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

export function CoachMarks() {
  const { behavior } = useSettings();
  const toolShown = useSyncExternalStore(
    currentViewStore.subscribe,
    () => currentViewStore.get().toolViewShown,
  );
  const saveHint = useSaveHintActive();
  return (
    <>
      <CoachMark
        hintKey={SEARCH_COACH.key}
        delayMs={SEARCH_COACH.delayMs}
        active={toolShown && behavior.searchShortcut && !saveHint}
        shortcutKey={behavior.searchShortcutKey}
        title={`按 ${shortcutLabel(behavior.searchShortcutKey)} 随时回到首页并搜索工具或航线`}
      >
        可随时在设置
        <button type="button" className="qb-coach-link" onClick={() => requestOpenSettings()}>
          修改
        </button>
      </CoachMark>
      <CoachMark
        hintKey={SAVE_COACH.key}
        delayMs={SAVE_COACH.delayMs}
        active={saveHint}
        shortcutKey={behavior.globalSaveShortcutKey}
        title={`按 ${shortcutLabel(behavior.globalSaveShortcutKey)} 即可保存`}
      >
        全局保存快捷键；当前图文排版已支持，更多模块后续接入
      </CoachMark>
    </>
  );
}
