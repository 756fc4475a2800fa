// 设置: four tabs; a focus request picks the tab, then scrolls to its section.
import { ArrowLeft } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { anyDialogOpen, SegmentedChoice } from "../../kit/dialog";
import { useSettings } from "../../settings/use-settings";
import { bindOpenSettingsRequest, takePendingSettingsFocus } from "../navigation";
import { AdvancedTab } from "./AdvancedTab";
import { BehaviorTab } from "./BehaviorTab";
import { GeneralTab } from "./GeneralTab";
import { recordingRow } from "./key-recorder";
import { SupportTab } from "./SupportTab";
import "./settings.css";

export type SettingsTab = "general" | "behavior" | "support" | "advanced";

const TABS: { value: SettingsTab; label: string }[] = [
  { value: "general", label: "常规" },
  { value: "behavior", label: "工作方式" },
  { value: "support", label: "帮助与支持" },
  { value: "advanced", label: "高级" },
];

/** The tab holding each focusable section. */
const SECTION_TABS: Record<string, SettingsTab> = {
  "folder-watch": "behavior",
  extensions: "behavior",
};

export const FOCUS_DELAY_MS = 120;

function focusSection(anchor: string): void {
  const el = document.getElementById(anchor);
  if (!el) return;
  el.scrollIntoView({ behavior: "smooth", block: "start" });
  if (!el.hasAttribute("tabindex")) el.setAttribute("tabindex", "-1");
  el.focus({ preventScroll: true });
}

export function SettingsView({
  onBack,
  onOpenPreview,
}: {
  onBack: () => void;
  onOpenPreview: () => void;
}) {
  const settings = useSettings();
  const [focus, setFocus] = useState(() => ({ anchor: takePendingSettingsFocus() }));
  const [tab, setTab] = useState<SettingsTab>(
    (focus.anchor && SECTION_TABS[focus.anchor]) || "general",
  );
  const bodyRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [tab]);

  // A request while the view is already open: the workspace does not remount it.
  useEffect(
    () =>
      bindOpenSettingsRequest(() => {
        const anchor = takePendingSettingsFocus();
        if (!anchor) return;
        setTab(SECTION_TABS[anchor] ?? "general");
        setFocus({ anchor });
      }),
    [],
  );

  useEffect(() => {
    const { anchor } = focus;
    if (!anchor) return;
    const timer = setTimeout(() => focusSection(anchor), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [focus]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || anyDialogOpen() || recordingRow.get()) return;
      onBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onBack]);

  return (
    <section className="qb-settings" aria-label="设置">
      <header className="qb-settings-header">
        <button type="button" className="qb-settings-back" title="返回工作台" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden />
        </button>
        <h1>设置</h1>
        <SegmentedChoice
          ariaLabel="设置分类"
          className="qb-settings-tabs"
          options={TABS}
          value={tab}
          onChange={setTab}
        />
      </header>
      <div className="qb-settings-body" ref={bodyRef} data-tab={tab}>
        {tab === "general" && <GeneralTab settings={settings} onOpenPreview={onOpenPreview} />}
        {tab === "behavior" && <BehaviorTab settings={settings} />}
        {tab === "support" && <SupportTab />}
        {tab === "advanced" && <AdvancedTab />}
      </div>
    </section>
  );
}
