// 常规: the version card, the appearance and the update settings' slot.
import { Sailboat } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { defaultSeams, pageSeams } from "../../app/seams";
import { SegmentedChoice } from "../../kit/dialog";
import type { AppSettings } from "../../settings";
import type { Density, Theme, UiScale } from "../../settings/defaults";
import { currentAppVersion } from "../../update/app-version";
import { PAGE_VERSION } from "../../update/version";
import { openWebsite } from "../home/feedback";
import { Card, Foldable, Row, Toggle, saveSetting } from "./parts";
import { createVersionClicks, VERSION_CLICKS_TITLE } from "./version-clicks";

const THEMES: { value: Theme; label: string }[] = [
  { value: "system", label: "跟随系统" },
  { value: "light", label: "浅色" },
  { value: "dark", label: "深色" },
];

const SCALES: { value: string; label: string }[] = [
  { value: "auto", label: "自动" },
  { value: "100", label: "标准" },
  { value: "125", label: "稍大" },
  { value: "150", label: "更大" },
];

const DENSITIES: { value: Density; label: string }[] = [
  { value: "compact", label: "紧凑" },
  { value: "comfortable", label: "舒适" },
  { value: "spacious", label: "宽松" },
];

export const ZOOM_HINT = "默认自动；一般不用改。Ctrl + ± 也能调，0 回到自动";

export function useAppVersion(): string {
  const [version, setVersion] = useState(PAGE_VERSION);
  useEffect(() => {
    let live = true;
    void currentAppVersion().then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function GeneralTab({
  settings,
  onOpenPreview,
}: {
  settings: AppSettings;
  onOpenPreview: () => void;
}) {
  const version = useAppVersion();
  const click = useMemo(createVersionClicks, []);
  const { appearance } = settings;
  return (
    <>
      <Card>
        <div className="qb-set-version">
          <span className="qb-set-mark" aria-hidden>
            <Sailboat size={28} strokeWidth={1.8} />
          </span>
          <div className="qb-set-version-text">
            <button
              type="button"
              className="qb-set-version-line"
              title={VERSION_CLICKS_TITLE}
              onClick={() => click(Date.now()) && onOpenPreview()}
            >
              砚帆 v{version}
            </button>
            <span className="qb-set-row-hint">Quillbox · 本地文档与办公处理</span>
            <span className="qb-set-links">
              <button type="button" className="qb-set-link" onClick={openWebsite}>
                官网
              </button>
              <button
                type="button"
                className="qb-set-link"
                onClick={() => void defaultSeams.openReleaseNotes(version)}
              >
                更新说明
              </button>
            </span>
          </div>
          <div className="qb-set-version-slot">
            {pageSeams.renderSettingsSlot("about-update-button")}
          </div>
        </div>
      </Card>

      <Card title="外观">
        <div className="qb-set-themes" role="radiogroup" aria-label="主题">
          {THEMES.map((t) => (
            <button
              key={t.value}
              type="button"
              role="radio"
              aria-checked={appearance.theme === t.value}
              className="qb-set-theme"
              data-theme-pick={t.value}
              onClick={() => void saveSetting("appearance.theme", t.value)}
            >
              <span className="qb-set-theme-window" aria-hidden>
                <span className="qb-set-theme-bar" />
                <span className="qb-set-theme-side" />
              </span>
              {t.label}
            </button>
          ))}
        </div>
        <Row label="节日氛围">
          <Toggle
            label="节日氛围"
            checked={appearance.festiveDecor}
            onChange={(v) => void saveSetting("appearance.festiveDecor", v)}
          />
        </Row>
        <Foldable title="显示与密度">
          <Row label="显示缩放" hint={ZOOM_HINT}>
            <SegmentedChoice
              ariaLabel="显示缩放"
              options={SCALES}
              value={String(appearance.uiScale)}
              onChange={(v) =>
                void saveSetting("appearance.uiScale", (v === "auto" ? v : Number(v)) as UiScale)
              }
            />
          </Row>
          <Row label="界面密度" hint="从紧到松">
            <SegmentedChoice
              ariaLabel="界面密度"
              options={DENSITIES}
              value={appearance.density}
              onChange={(v) => void saveSetting("appearance.density", v)}
            />
          </Row>
        </Foldable>
      </Card>
      {pageSeams.renderSettingsSlot("general-update")}
    </>
  );
}
