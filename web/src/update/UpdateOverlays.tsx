// The main window's update interface: the toast, the floating panel, the check dialogs and
// what's new.
import { Sailboat, X } from "lucide-react";

import { DialogFrame } from "../kit/dialog";
import { settingsStore } from "../settings";
import { DOWNLOAD_PAGE_URL, RELEASE_NOTES_URL } from "./addresses";
import type { UpdateCheckResult } from "./check";
import { openManualDownload, retryUpdateDownload, installPendingUpdate } from "./download-flow";
import { updateEnv as env } from "./env";
import {
  barWidth,
  clampPanelPosition,
  clampToastPosition,
  defaultPanelPosition,
  defaultToastPosition,
  TOAST_DRAG_THRESHOLD,
} from "./positions";
import { PANEL_POS_KEY, TOAST_POS_KEY } from "./records";
import { releaseNotesFor } from "./release-notes";
import { clearUpdateReminder, runUpdateCheck } from "./run-check";
import { type FloatingPart, updateUi } from "./store";
import { beginUpdateInDedicatedWindow } from "./update-window";
import { useDragPosition } from "./use-drag-position";
import { useUpdateUi } from "./use-update-ui";
import { friendlyCheckError } from "./wording";
import "./update.css";

const openUrl = (url: string) =>
  void env.openUrl(url).catch((e: unknown) => env.log("[update] 打开链接失败", e));

const withVersion = (v: string | undefined) => (v ? `v${v}` : "");

export function UpdateOverlays() {
  const ui = useUpdateUi();
  const toast = ui.available.active && ui.available.toastVisible && !ui.background.active;
  return (
    <>
      {toast && ui.available.active && <UpdateToast result={ui.available.result} />}
      {ui.floating.open && <UpdatePanel floating={ui.floating} />}
      <CheckDialog />
      <WhatsNewDialog />
    </>
  );
}

function UpdateToast({ result }: { result: UpdateCheckResult }) {
  const { pos, onPointerDown } = useDragPosition({
    storageKey: TOAST_POS_KEY,
    initial: defaultToastPosition,
    clamp: clampToastPosition,
    threshold: TOAST_DRAG_THRESHOLD,
  });
  const updateNow = () => {
    void clearUpdateReminder().catch(() => {});
    updateUi.dismissAvailableToast();
    beginUpdateInDedicatedWindow(result, { promptInstallWhenReady: true }).catch((e: unknown) =>
      env.log("[update] 打开更新窗口失败", e),
    );
  };
  return (
    <div
      className="qb-update-toast"
      role="status"
      style={{ left: pos.x, top: pos.y }}
      onPointerDown={onPointerDown}
    >
      <span className="qb-update-toast-dot" aria-hidden="true" />
      <span className="qb-update-toast-text">
        有新版本可用 <strong>{withVersion(result.latestVersion)}</strong>
      </span>
      <button
        type="button"
        className="qb-control-button"
        onClick={() => updateUi.dismissAvailableToast()}
      >
        稍后
      </button>
      <button type="button" className="qb-update-primary" onClick={updateNow}>
        现在更新
      </button>
    </div>
  );
}

const PANEL_TITLES = {
  downloading: "正在更新砚帆",
  ready: "更新已就绪",
  installing: "正在安装砚帆",
} as const;

export const installBlockedText = (n: number) =>
  `还有 ${n} 个任务在跑，完成或取消后再安装，避免中断。`;

async function installFromPanel(): Promise<void> {
  const active = env.activeTaskCount();
  if (active > 0) {
    await env.message(installBlockedText(active), "稍后再装", "info");
    return;
  }
  await installPendingUpdate({ skipConfirm: false });
}

function UpdatePanel({ floating }: { floating: Extract<FloatingPart, { open: true }> }) {
  const { pos, onPointerDown } = useDragPosition({
    storageKey: PANEL_POS_KEY,
    initial: defaultPanelPosition,
    clamp: clampPanelPosition,
    threshold: 0,
  });
  const { phase, result, percent, message } = floating;
  const version = result.latestVersion;
  const title =
    phase === "error" ? "更新遇到问题" : `${PANEL_TITLES[phase]}${version ? ` (${version})` : ""}`;
  const close = () => {
    updateUi.hideBackground();
    updateUi.closeFloating();
  };
  return (
    <section className="qb-update-panel" style={{ left: pos.x, top: pos.y }} aria-label={title}>
      <header className="qb-update-panel-title" onPointerDown={onPointerDown}>
        <span>{title}</span>
        {phase !== "installing" && (
          <button type="button" className="qb-icon-button" aria-label="关闭" onClick={close}>
            <X size={16} />
          </button>
        )}
      </header>
      <div className="qb-update-panel-body">
        {phase === "downloading" && (
          <>
            <p>正在下载…</p>
            <ProgressBar percent={percent} />
          </>
        )}
        {phase === "ready" && (
          <>
            <p className="qb-update-strong">可以安装了</p>
            <p className="qb-update-muted">装好会覆盖旧版并自动打开</p>
            <div className="qb-update-actions">
              <button
                type="button"
                className="qb-update-primary"
                onClick={() => void installFromPanel()}
              >
                关闭并安装
              </button>
            </div>
          </>
        )}
        {phase === "installing" && (
          <>
            <p>正在安装…</p>
            <ProgressBar indeterminate />
          </>
        )}
        {phase === "error" && (
          <>
            <p className="qb-update-strong">下载没成功</p>
            <p className="qb-update-muted">{message || result.error || "网络不稳，稍后再试"}</p>
            <FailureActions retry={result} manual={result} />
          </>
        )}
      </div>
    </section>
  );
}

/** 重试 (when the download can be run again here) and 去官网下. */
export function FailureActions({
  retry,
  manual,
}: {
  retry: UpdateCheckResult | null;
  manual: UpdateCheckResult | null | undefined;
}) {
  return (
    <div className="qb-update-actions">
      {retry && (
        <button
          type="button"
          className="qb-control-button"
          onClick={() => void retryUpdateDownload(retry)}
        >
          重试
        </button>
      )}
      <button
        type="button"
        className="qb-control-button"
        onClick={() => void openManualDownload(manual)}
      >
        去官网下
      </button>
    </div>
  );
}

export function ProgressBar({
  percent = 0,
  indeterminate = false,
}: {
  percent?: number;
  indeterminate?: boolean;
}) {
  return (
    <div
      className={`qb-update-bar${indeterminate ? " qb-update-bar-indeterminate" : ""}`}
      role="progressbar"
      aria-valuenow={indeterminate ? undefined : percent}
    >
      <div
        className="qb-update-bar-fill"
        style={indeterminate ? undefined : { width: barWidth(percent) }}
      />
    </div>
  );
}

function CheckDialog() {
  const { dialog } = useUpdateUi();
  const open = dialog.open && dialog.phase !== "update";
  const phase = dialog.open ? dialog.phase : "checking";
  const result = dialog.open ? dialog.result : null;
  const close = () => updateUi.closeDialog();
  const running = result?.currentVersion ?? "";
  return (
    <DialogFrame open={open} onClose={close} ariaLabel="检查更新" className="qb-update-dialog">
      {phase === "checking" && (
        <>
          <h2 className="qb-dialog-title">正在检查更新…</h2>
          <p className="qb-update-muted">正在获取最新版本信息</p>
          <div className="qb-update-actions">
            <button type="button" className="qb-control-button" onClick={close}>
              关闭
            </button>
          </div>
        </>
      )}
      {phase === "latest" && (
        <>
          <h2 className="qb-dialog-title">已是最新版本</h2>
          <p className="qb-update-muted">v{running}</p>
          <div className="qb-update-actions">
            <button type="button" className="qb-update-primary" onClick={close}>
              好的
            </button>
          </div>
        </>
      )}
      {phase === "error" && (
        <>
          <h2 className="qb-dialog-title">暂时无法检查更新</h2>
          <p>{friendlyCheckError(result?.error ?? "网断了，过会再试")}</p>
          <p className="qb-update-muted">过会再试也行；也可去官网下（当前 v{running}）。</p>
          <div className="qb-update-actions">
            <button type="button" className="qb-control-button" onClick={close}>
              关闭
            </button>
            <button
              type="button"
              className="qb-control-button"
              onClick={() => {
                openUrl(result?.fallbackUrl || DOWNLOAD_PAGE_URL);
                close();
              }}
            >
              去官网下
            </button>
            <button
              type="button"
              className="qb-update-primary"
              onClick={() =>
                void runUpdateCheck({ channel: settingsStore.get().update.channel, silent: false })
              }
            >
              再试一次
            </button>
          </div>
        </>
      )}
    </DialogFrame>
  );
}

function WhatsNewDialog() {
  const { whatsNew } = useUpdateUi();
  const current = whatsNew.active ? whatsNew.currentVersion : "";
  const previous = whatsNew.active ? whatsNew.previousVersion : "";
  const notes = releaseNotesFor(current).slice(0, 4);
  const close = () => updateUi.hideWhatsNew();
  return (
    <DialogFrame
      open={whatsNew.active}
      onClose={close}
      ariaLabel="本版更新"
      className="qb-update-dialog"
    >
      <header className="qb-update-whatsnew-head">
        <span>本版更新</span>
        <button type="button" className="qb-icon-button" aria-label="关闭" onClick={close}>
          <X size={16} />
        </button>
      </header>
      <div className="qb-update-whatsnew-hero">
        <span className="qb-update-logo" aria-hidden="true">
          <Sailboat size={28} strokeWidth={1.8} />
        </span>
        <div>
          <h2 className="qb-update-whatsnew-title">已升到 v{current}</h2>
          <p className="qb-update-muted">从 v{previous} 过来</p>
        </div>
      </div>
      {notes.length > 0 ? (
        <ul className="qb-update-notes">
          {notes.map((n, i) => (
            <li key={i}>{n}</li>
          ))}
        </ul>
      ) : (
        <p>这版主要是体验和稳定性打磨。</p>
      )}
      <div className="qb-update-actions">
        <button
          type="button"
          className="qb-control-button"
          onClick={() => openUrl(RELEASE_NOTES_URL)}
        >
          去官网看更多
        </button>
        <button type="button" className="qb-update-primary" onClick={close}>
          知道了
        </button>
      </div>
    </DialogFrame>
  );
}
