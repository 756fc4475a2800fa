// The object-removal model: whether it is installed, the acceleration in use, and the ways to
// download, install from a file and remove it.
import { Download, FolderOpen, LoaderCircle, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { useSettings } from "../../settings/use-settings";
import { dialog, invoke, listen } from "../../shell-api";
import { panelErrorText } from "./wording";

export interface InpaintExtensionStatus {
  available: boolean;
  source: string;
  version?: string | null;
}

export const CPU_ONLY_LABEL = "本机加速：CPU（已关显卡）";
const EXTENSION_PROGRESS_EVENT = "inpaint-extension-progress";

export interface InpaintExtensionPanelProps {
  compact?: boolean;
  onStatusChange?: (status: InpaintExtensionStatus | null) => void;
}

export function readInpaintStatus(): Promise<InpaintExtensionStatus | null> {
  return invoke<InpaintExtensionStatus>("get_inpaint_extension_status", {}).catch(() => null);
}

export function InpaintExtensionPanel({
  compact = false,
  onStatusChange,
}: InpaintExtensionPanelProps) {
  const preferGpu = useSettings().imageCleanup.preferGpu !== false;
  const [status, setStatus] = useState<InpaintExtensionStatus | null>(null);
  const [accel, setAccel] = useState("");
  const [busy, setBusy] = useState(false);
  const [percent, setPercent] = useState(0);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const report = useRef(onStatusChange);
  report.current = onStatusChange;

  const take = (s: InpaintExtensionStatus | null) => {
    setStatus(s);
    report.current?.(s);
    return s;
  };

  useEffect(() => {
    void readInpaintStatus().then(take);
    let unlisten: (() => void) | undefined;
    let live = true;
    void listen<{ percent: number; message: string }>(EXTENSION_PROGRESS_EVENT, ({ payload }) => {
      setPercent(Number(payload.percent) || 0);
      if (payload.message) setMessage(payload.message);
    }).then((u) => (live ? (unlisten = u) : u()));
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (!preferGpu) {
      setAccel(CPU_ONLY_LABEL);
      return;
    }
    let live = true;
    void invoke<{ mode: string; label: string }>("get_inpaint_accel_status", {})
      .then((a) => a.label ?? "")
      .catch(() => "")
      .then((label) => live && setAccel(label));
    return () => {
      live = false;
    };
  }, [preferGpu]);

  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (e) {
      setError(panelErrorText(e instanceof Error ? e.message : String(e ?? "")));
    } finally {
      setBusy(false);
    }
  };

  const installed = (s: InpaintExtensionStatus | null) =>
    setMessage(s?.available ? "装好了，可以抹了" : "还没装好，请再试一次");

  const download = () =>
    run(async () => {
      setPercent(0);
      setMessage("准备开始下载…");
      installed(take(await invoke<InpaintExtensionStatus>("install_inpaint_extension", {})));
    });

  const installLocal = async () => {
    if (busy) return;
    const picked = await dialog.open({ filters: [{ name: "消除模型", extensions: ["onnx"] }] });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    await run(async () => {
      setPercent(0);
      setMessage("正在安装…");
      installed(
        take(
          await invoke<InpaintExtensionStatus>("install_inpaint_extension_from_path", {
            path,
            version: null,
          }),
        ),
      );
    });
  };

  const uninstall = () =>
    run(async () => {
      take(await invoke<InpaintExtensionStatus>("uninstall_inpaint_extension", {}));
      setMessage("模型已卸载，磁盘和内存缓存都清掉了");
    });

  const available = !!status?.available;
  if (compact && available)
    return accel ? <p className="qb-inpaint-panel__accel">{accel}</p> : null;

  return (
    <section className="qb-inpaint-panel" data-compact={compact || undefined} aria-busy={busy}>
      <p className="qb-inpaint-panel__title">
        {available
          ? `智能消除已可用${status?.version ? `（v${status.version}）` : ""}`
          : "约 200 MB，装一次就行；图不上传。"}
      </p>
      {accel ? <p className="qb-inpaint-panel__accel">{accel}</p> : null}
      {busy ? (
        <div className="qb-inpaint-panel__progress">
          <div className="qb-inpaint-panel__track">
            <div className="qb-inpaint-panel__bar" style={{ width: `${Math.max(percent, 2)}%` }} />
          </div>
          <span>{message || "处理中…"}</span>
        </div>
      ) : message ? (
        <p className="qb-inpaint-panel__message">{message}</p>
      ) : null}
      {error ? (
        <p className="qb-inpaint-panel__error" role="alert">
          {error}
        </p>
      ) : null}
      {!available ? (
        <div className="qb-inpaint-panel__buttons">
          <button type="button" className="qb-control-button" onClick={() => void download()}>
            {busy ? (
              <LoaderCircle className="qb-spin" size={14} aria-hidden />
            ) : (
              <Download size={14} aria-hidden />
            )}
            下载模型
          </button>
          <button type="button" className="qb-control-button" onClick={() => void installLocal()}>
            <FolderOpen size={14} aria-hidden />
            {compact ? "本地 zip" : "从本地安装"}
          </button>
        </div>
      ) : status?.source === "extension" && !compact ? (
        <div className="qb-inpaint-panel__buttons">
          <button
            type="button"
            className="qb-control-button"
            title="删除本机模型并清推理缓存"
            onClick={() => void uninstall()}
          >
            <Trash2 size={14} aria-hidden />
            卸载模型
          </button>
        </div>
      ) : null}
    </section>
  );
}
