// The update window's page: the download, then the install, of the version the main window
// handed over; closing it always brings the main window back, except while installing.
import { useEffect, useRef, useState } from "react";

import { settingsStore } from "../settings";
import { windows } from "../shell-api";
import { RELEASE_NOTES_URL } from "./addresses";
import { currentAppVersion } from "./app-version";
import { installPendingUpdate, startUpdateDownload } from "./download-flow";
import { errorText, updateEnv as env } from "./env";
import { readUpdateWindowPayload, type UpdateWindowPayload } from "./records";
import { updateUi } from "./store";
import { restoreMainAfterUpdate } from "./update-window";
import { FailureActions, ProgressBar } from "./UpdateOverlays";
import { useUpdateUi } from "./use-update-ui";
import "./update.css";

type Opening =
  { kind: "loading" } | { kind: "none" } | { kind: "started"; payload: UpdateWindowPayload };

const LINES = {
  downloading: "砚帆已先收起来，下完再装",
  ready: "装好会覆盖旧版并自动打开",
  installing: "请稍等，不要强制退出",
  error: "可以重试，或先回到砚帆",
} as const;

// The page may mount twice in development; the download starts once per window.
let opened: Promise<Opening> | null = null;

async function openOnce(onError: (text: string) => void): Promise<Opening> {
  await currentAppVersion();
  await settingsStore.init().catch((e: unknown) => env.log("[update] 设置未能载入", e));
  const payload = readUpdateWindowPayload();
  if (!payload) return { kind: "none" };
  startUpdateDownload(payload.result, {
    promptInstallWhenReady: payload.promptInstallWhenReady,
  }).catch((e: unknown) => onError(errorText(e)));
  return { kind: "started", payload };
}

function backToMain(): void {
  updateUi.hideBackground();
  restoreMainAfterUpdate().catch((e: unknown) => env.log("[update] 回到砚帆失败", e));
}

export function UpdateWindowView() {
  const { floating } = useUpdateUi();
  const [opening, setOpening] = useState<Opening>({ kind: "loading" });
  const [viewError, setViewError] = useState<string | null>(null);

  useEffect(() => {
    opened ??= openOnce((text) => setViewError(text));
    void opened.then(setOpening, (e: unknown) => setViewError(errorText(e)));
  }, []);

  const phase = floating.open ? floating.phase : viewError !== null ? "error" : "downloading";
  const phaseRef = useRef(phase);
  phaseRef.current = phase;

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    windows
      .getCurrentWindow()
      .onCloseRequested((e) => {
        e.preventDefault();
        if (phaseRef.current === "installing") return;
        backToMain();
      })
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch((e: unknown) => env.log("[update] 无法接管关闭", e));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const payload = opening.kind === "started" ? opening.payload : null;
  const version =
    (floating.open ? floating.result.latestVersion : undefined) ?? payload?.result.latestVersion;
  const result = floating.open ? floating.result : payload?.result;

  if (opening.kind === "none")
    return (
      <main className="qb-update-window">
        <p className="qb-update-window-empty">没有待更新的版本，点下面回到砚帆。</p>
        <footer className="qb-update-window-footer">
          <span />
          <button type="button" className="qb-control-button" onClick={backToMain}>
            取消，回到砚帆
          </button>
        </footer>
      </main>
    );

  const title =
    phase === "downloading"
      ? `正在下载${version ? ` v${version}` : ""}`
      : phase === "ready"
        ? `可以安装了${version ? ` · v${version}` : ""}`
        : phase === "installing"
          ? "正在安装…"
          : "更新遇到问题";
  const message = floating.open ? floating.message : "";

  return (
    <main className="qb-update-window" data-phase={phase}>
      <h1 className="qb-update-window-title">{title}</h1>
      <p className="qb-update-muted">{LINES[phase]}</p>
      <div className="qb-update-window-body">
        {phase === "downloading" && (
          <>
            <ProgressBar percent={floating.open ? floating.percent : 0} />
            <p className="qb-update-muted">
              {message || (floating.open || opening.kind === "started" ? "正在下载…" : "准备下载…")}
            </p>
          </>
        )}
        {phase === "ready" && (
          <button
            type="button"
            className="qb-update-primary"
            onClick={() => void installPendingUpdate({ skipConfirm: true })}
          >
            关闭并安装
          </button>
        )}
        {phase === "installing" && (
          <>
            <ProgressBar indeterminate />
            <p className="qb-update-muted">{message || "正在安装…"}</p>
          </>
        )}
        {phase === "error" && (
          <>
            <p className="qb-update-error">
              {viewError || message || result?.error || "网络不稳，稍后再试"}
            </p>
            <FailureActions retry={floating.open ? floating.result : null} manual={result} />
          </>
        )}
      </div>
      <footer className="qb-update-window-footer">
        <button
          type="button"
          className="qb-link-button"
          disabled={phase === "installing"}
          onClick={() => void env.openUrl(RELEASE_NOTES_URL).catch(() => {})}
        >
          更新说明
        </button>
        {phase !== "installing" && (
          <button type="button" className="qb-control-button" onClick={backToMain}>
            {phase === "ready" ? "稍后再装，先回砚帆" : "取消，回到砚帆"}
          </button>
        )}
      </footer>
    </main>
  );
}
