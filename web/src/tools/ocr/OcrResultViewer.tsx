// The saved recognition text, to check before it is copied or handed on.
import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { readText } from "../../files";
import { DialogFrame } from "../../kit/dialog";
import { copyText } from "../../kit/layout";

const COPIED_MS = 1500;

type Loaded =
  { state: "loading" } | { state: "ok"; text: string } | { state: "error"; message: string };

export interface OcrResultViewerProps {
  open: boolean;
  title: string;
  path: string;
  onClose: () => void;
  onTextTools: () => void;
}

export function OcrResultViewer({ open, title, path, onClose, onTextTools }: OcrResultViewerProps) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    if (!open) return;
    let gone = false;
    setLoaded({ state: "loading" });
    readText(path).then(
      (text) => !gone && setLoaded({ state: "ok", text }),
      (e: unknown) =>
        !gone && setLoaded({ state: "error", message: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      gone = true;
    };
  }, [open, path]);

  useEffect(() => () => clearTimeout(timer.current), []);

  const text = loaded.state === "ok" ? loaded.text : "";
  const copyAll = async () => {
    try {
      await copyText(text);
    } catch {
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <DialogFrame open={open} onClose={onClose} title={title} className="qb-ocr-viewer">
      <div className="qb-ocr-viewer-head">
        <span className="qb-ocr-viewer-path" title={path}>
          已保存 · {path}
        </span>
        <button
          type="button"
          className="qb-control-button qb-ocr-viewer-copy"
          disabled={loaded.state !== "ok"}
          onClick={() => void copyAll()}
        >
          {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
          {copied ? "已复制" : "复制全部"}
        </button>
      </div>
      <pre className="qb-ocr-viewer-text" data-state={loaded.state}>
        {loaded.state === "loading"
          ? "加载中…"
          : loaded.state === "error"
            ? `读取失败：${loaded.message}`
            : loaded.text}
      </pre>
      <footer className="qb-ocr-viewer-footer">
        <span className="qb-ocr-viewer-note">请核对识别结果；TXT 已导出，可复制或继续整理</span>
        <button type="button" className="qb-control-button" onClick={onClose}>
          关闭
        </button>
        <button
          type="button"
          className="qb-control-button qb-ocr-primary"
          disabled={text.trim() === ""}
          onClick={onTextTools}
        >
          去文本整理
        </button>
      </footer>
    </DialogFrame>
  );
}
