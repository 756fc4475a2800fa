// "打印 PDF": scale and cover for the files about to print, remembered when asked.
import { useEffect, useState } from "react";

import "../../../kit/controls/controls.css";
import { DialogFrame, SegmentedChoice } from "../../../kit/dialog";
import { dialog } from "../../../shell-api";
import { settingsStore } from "../../../settings";
import { useSettings } from "../../../settings/use-settings";
import {
  type PrintFile,
  type PrintOptions,
  printPdfFiles,
  type PrintScale,
  printScaleOf,
} from "./print";
import "./preview.css";

const SCALE_OPTIONS: { value: PrintScale; label: string }[] = [
  { value: "fit", label: "适应页面" },
  { value: "100", label: "100%" },
  { value: "90", label: "90%" },
  { value: "75", label: "75%" },
];

export interface PrintDialogProps {
  open: boolean;
  files: PrintFile[];
  onClose: () => void;
  /** Lays out and prints; the real print unless a test swaps it. */
  print?: (files: PrintFile[], options: PrintOptions) => Promise<void>;
}

export function PrintDialog({ open, files, onClose, print = printPdfFiles }: PrintDialogProps) {
  const { behavior } = useSettings();
  const [scale, setScale] = useState<PrintScale>("fit");
  const [includeCover, setIncludeCover] = useState(true);
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);

  // Each opening starts from the stored choices.
  useEffect(() => {
    if (!open) return;
    setScale(printScaleOf(behavior.pdfPrintScale));
    setIncludeCover(behavior.pdfPrintIncludeCover);
    setRemember(behavior.pdfPrintRememberSettings);
    setBusy(false);
  }, [open]);

  const confirm = async () => {
    if (remember) {
      await Promise.all([
        settingsStore.setPath("behavior.pdfPrintScale", scale),
        settingsStore.setPath("behavior.pdfPrintIncludeCover", includeCover),
        settingsStore.setPath("behavior.pdfPrintRememberSettings", true),
      ]);
    }
    setBusy(true);
    try {
      await print(files, { scale, includeCover });
      onClose();
    } catch (e) {
      setBusy(false);
      const text = e instanceof Error ? e.message : String(e);
      await dialog.message(text, { title: "打印 PDF", kind: "error" }).catch(() => {});
    }
  };

  return (
    <DialogFrame
      open={open}
      onClose={busy ? undefined : onClose}
      title="打印 PDF"
      className="qb-print-dialog"
    >
      <p className="qb-print-dialog__summary">共 {files.length} 个文件 · 将打开系统打印面板</p>
      <div className="qb-print-dialog__field">
        <span className="qb-print-dialog__label">页面比例</span>
        <SegmentedChoice
          options={SCALE_OPTIONS}
          value={scale}
          onChange={setScale}
          ariaLabel="页面比例"
        />
      </div>
      <label className="qb-print-dialog__check">
        <input
          type="checkbox"
          checked={includeCover}
          onChange={(e) => setIncludeCover(e.target.checked)}
        />
        打印封面页（文件名与页数）
      </label>
      <label className="qb-print-dialog__check">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        记住以上选项（打印机由系统记住上次选择）
      </label>
      <div className="qb-print-dialog__actions">
        <button type="button" className="qb-control-button" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="qb-print-dialog__primary"
          disabled={busy || files.length === 0}
          onClick={() => void confirm()}
        >
          打印
        </button>
      </div>
    </DialogFrame>
  );
}
