// The update and maintenance parts of the settings view: the about card's button, the two update
// cards and the help card's two rows.
import { type ComponentType, useEffect, useRef, useState } from "react";

import type { SettingsSlot } from "../app/seams";
import { settingsStore } from "../settings";
import { useSettings } from "../settings/use-settings";
// Drawn inside the settings view, so in its own cards and rows.
import { Card, Foldable, Row, saveSetting, Toggle } from "../workspace/settings/parts";
import { copyDiagnosticInfo, runEnvironmentCheck } from "./maintenance";
import { lastCheckedLabel } from "./maintenance-text";
import { currentReleaseNotes } from "./release-notes";
import { runUpdateCheck } from "./run-check";
import { updateUi } from "./store";
import { useUpdateUi } from "./use-update-ui";
import { isNewerVersion, PAGE_VERSION } from "./version";
import "./update.css";

const RESTORED_MS = 2_500;

const checkNow = () =>
  runUpdateCheck({ channel: settingsStore.get().update.channel, silent: false });

/** Runs `work` unless it is already running; `busy` tells whether it is. */
function useBusy(work: () => Promise<void>): [boolean, () => void] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    work()
      .catch((e: unknown) => console.warn("[update] 设置操作失败", e))
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  };
  return [busy, run];
}

export function AboutUpdateButton() {
  const { available } = useUpdateUi();
  const [checking, check] = useBusy(checkNow);
  const label = checking ? "检查中…" : available.active ? "去更新" : "检查更新";
  const onClick = () => {
    if (available.active) updateUi.openFloatingFromAvailable();
    else check();
  };
  return (
    <button type="button" className="qb-set-button" onClick={onClick}>
      {label}
    </button>
  );
}

export function GeneralUpdateCard() {
  const { update } = useSettings();
  const [restored, setRestored] = useState(false);
  useEffect(() => {
    if (!restored) return;
    const timer = setTimeout(() => setRestored(false), RESTORED_MS);
    return () => clearTimeout(timer);
  }, [restored]);
  const skipped = update.skippedVersion;
  const notes = currentReleaseNotes();
  const restore = () => {
    void saveSetting("update.skippedVersion", "");
    setRestored(true);
    void checkNow();
  };
  const checked = lastCheckedLabel(update.lastCheckedAt);
  return (
    <Card
      title="更新"
      description={`上次检查 ${checked} · ${restored ? "已恢复更新提示" : "启动会静默查一下"}`}
    >
      <Row label="有新版时自动下载" hint="默认关。打开后后台下 DMG，仍要你点「关闭并安装」">
        <Toggle
          label="有新版时自动下载"
          checked={update.autoInstall}
          onChange={(v) => void saveSetting("update.autoInstall", v)}
        />
      </Row>
      {skipped !== "" && isNewerVersion(skipped, PAGE_VERSION) && (
        <Row label={`已跳过版本 v${skipped}`}>
          <button type="button" className="qb-set-button" onClick={restore}>
            恢复提示
          </button>
        </Row>
      )}
      {notes.length > 0 && (
        <Foldable title={`本版更新 · v${PAGE_VERSION}`}>
          <ul className="qb-update-notes">
            {notes.map((n, i) => (
              <li key={i}>{n}</li>
            ))}
          </ul>
        </Foldable>
      )}
    </Card>
  );
}

export function AdvancedUpdateCard() {
  const { update } = useSettings();
  return (
    <Card title="更新（少改）" description="一般不用动；关掉后只能手动点「检查更新」">
      <Row label="启动时检查更新" hint="有新版只出底部轻提示，不会自己下载">
        <Toggle
          label="启动时检查更新"
          checked={update.autoCheck}
          onChange={(v) => void saveSetting("update.autoCheck", v)}
        />
      </Row>
    </Card>
  );
}

export function SupportRows() {
  const [checking, check] = useBusy(runEnvironmentCheck);
  const [copying, copy] = useBusy(() => copyDiagnosticInfo());
  return (
    <Card>
      <Row label="检查运行环境" hint="检测 OCR 模型与 VC++ 运行库，缺失时自动从安装包修复">
        <button type="button" className="qb-set-button" onClick={check}>
          {checking ? "检查中…" : "检查"}
        </button>
      </Row>
      <Row label="诊断信息" hint="复制版本、系统与运行环境状态，便于排查问题">
        <button type="button" className="qb-set-button" onClick={copy}>
          {copying ? "复制中…" : "复制"}
        </button>
      </Row>
    </Card>
  );
}

const SLOTS: Record<SettingsSlot, ComponentType> = {
  "about-update-button": AboutUpdateButton,
  "general-update": GeneralUpdateCard,
  support: SupportRows,
  "advanced-update": AdvancedUpdateCard,
};

export const updateSettingsSlot = (slot: SettingsSlot): ComponentType => SLOTS[slot];
