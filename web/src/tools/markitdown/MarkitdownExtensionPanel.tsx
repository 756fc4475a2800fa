// The converter extension in the page's side bar: its status, one-click and local installs,
// removal, and the download site's state when the package is not there yet.
import { useEffect, useRef, useState } from "react";

import { dialog, invoke } from "../../shell-api";
import {
  getMarkitdownStatus,
  installMarkitdown,
  installMarkitdownFromPath,
  listenMarkitdownProgress,
  type MarkitdownStatus,
  uninstallMarkitdown,
} from "./commands";
import { friendlyError, packageName, packageUrl, probeExtensionPackage } from "./package";

type Action = "install" | "local" | "uninstall" | "browser";

const clampPercent = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0));

/** The bar's width for a progress event, and whether it only says that a download moves. */
export function progressBar(percent: number, message: string) {
  return {
    width: clampPercent(percent),
    indeterminate: message.includes("正在下载") && !/\d\s*%/.test(message),
  };
}
const missingText = (name: string) =>
  `下载站还没有 ${name}。有现成 zip 就「从本地安装」，或等包传上再一键装。`;

const errorOf = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));

export interface MarkitdownExtensionPanelProps {
  /** Every status read, or null when it could not be read. */
  onStatus?: (status: MarkitdownStatus | null) => void;
}

export function MarkitdownExtensionPanel({ onStatus }: MarkitdownExtensionPanelProps) {
  const name = packageName();
  const [status, setStatus] = useState<MarkitdownStatus | null>(null);
  const [statusFailed, setStatusFailed] = useState(false);
  const [missing, setMissing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [percent, setPercent] = useState(0);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const [lastAction, setLastAction] = useState<Action | null>(null);
  const report = useRef(onStatus);
  report.current = onStatus;

  const take = (s: MarkitdownStatus | null) => {
    setStatus(s);
    report.current?.(s);
  };

  const readStatus = async () => {
    try {
      const s = await getMarkitdownStatus();
      setStatusFailed(false);
      take(s);
      if (!s.available)
        setMissing((await probeExtensionPackage(s.downloadUrl || packageUrl())) === "missing");
    } catch {
      setStatusFailed(true);
      take(null);
    }
  };

  useEffect(() => {
    void readStatus();
    let live = true;
    let unlisten: (() => void) | undefined;
    void listenMarkitdownProgress((p, m) => {
      setPercent(p);
      setMessage(m);
    })
      .then((u) => (live ? (unlisten = u) : u()))
      .catch(() => {});
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const failed = (e: unknown) => {
    const text = friendlyError(errorOf(e), name);
    setError(text);
    if (text.includes("还没有") || text.includes("下载站")) setMissing(true);
  };

  const run = async (action: Action, first: string, work: () => Promise<void>) => {
    if (busy) return;
    setLastAction(action);
    setBusy(true);
    setError("");
    setPercent(0);
    setMessage(first);
    try {
      await work();
    } catch (e) {
      failed(e);
    } finally {
      setBusy(false);
      setMessage("");
    }
  };

  const installed = (s: MarkitdownStatus) => {
    take(s);
    setMissing(false);
  };

  const install = () =>
    run("install", "准备安装…", async () => installed(await installMarkitdown()));

  const installLocal = async () => {
    if (busy) return;
    const picked = await dialog.open({ filters: [{ name: "扩展包", extensions: ["zip"] }] });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    await run("local", "读取本地包…", async () => installed(await installMarkitdownFromPath(path)));
  };

  const uninstall = () =>
    run("uninstall", "", async () => {
      await uninstallMarkitdown();
      take(await getMarkitdownStatus());
    });

  const openInBrowser = () => {
    const previous = error;
    return run("browser", "在查下载地址…", async () => {
      const url = status?.downloadUrl || packageUrl();
      if ((await probeExtensionPackage(url)) === "missing") {
        setMissing(true);
        setError(missingText(name));
        return;
      }
      setMissing(false);
      await invoke("open_url", { url });
      setError(
        !previous
          ? "下好后回到这里，点「从本地安装」"
          : previous.includes("还没传到")
            ? previous
            : `${previous} · 下好后点「从本地安装」`,
      );
    });
  };

  if (statusFailed)
    return (
      <section className="qb-markitdown-panel">
        <p className="qb-markitdown-panel__title">暂时看不了安装状态，再看看</p>
        <div className="qb-markitdown-panel__buttons">
          <button type="button" className="qb-control-button" onClick={() => void readStatus()}>
            再看看
          </button>
        </div>
      </section>
    );

  const available = !!status?.available;
  const bar = progressBar(percent, message);
  const shown = message || `正在安装… ${bar.width}%`;
  const button = (label: string, onClick: () => void) => (
    <button
      key={label}
      type="button"
      className="qb-control-button"
      disabled={busy}
      onClick={onClick}
    >
      {label}
    </button>
  );
  const retry =
    lastAction === "local" || missing
      ? button("从本地安装", () => void installLocal())
      : lastAction === "uninstall"
        ? button("再卸一次", () => void uninstall())
        : button("再试一次", () => void install());

  return (
    <section className="qb-markitdown-panel" aria-busy={busy}>
      <p className="qb-markitdown-panel__title">
        {available
          ? `可以转了${status?.version ? `（v${status.version}）` : ""}`
          : `Word、PPT、Excel、PDF 都能转成可改的稿；文件留在本机。这台要 ${name}。`}
      </p>
      {busy ? (
        <div className="qb-markitdown-panel__progress">
          <div
            className="qb-markitdown-panel__track"
            data-indeterminate={bar.indeterminate || undefined}
          >
            <div
              className="qb-markitdown-panel__bar"
              style={{ width: `${Math.max(bar.width, 2)}%` }}
            />
          </div>
          <span>{shown}</span>
        </div>
      ) : null}
      {error ? (
        <>
          <p className="qb-markitdown-panel__error" role="alert">
            {error}
          </p>
          <div className="qb-markitdown-panel__buttons">
            {retry}
            {lastAction !== "uninstall"
              ? [
                  button("用浏览器下载", () => void openInBrowser()),
                  lastAction === "local" || missing
                    ? null
                    : button("从本地安装", () => void installLocal()),
                ]
              : null}
          </div>
        </>
      ) : (
        <div className="qb-markitdown-panel__buttons">
          {available
            ? button("卸掉", () => void uninstall())
            : missing
              ? [
                  button("从本地安装", () => void installLocal()),
                  button("再查下载站", () => void openInBrowser()),
                ]
              : [
                  button("一键安装", () => void install()),
                  button("从本地安装", () => void installLocal()),
                  button("用浏览器下载", () => void openInBrowser()),
                ]}
        </div>
      )}
    </section>
  );
}
