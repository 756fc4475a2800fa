// The close button's question: minimise to the tray or exit, and whether to remember it.
import { X } from "lucide-react";
import { useState } from "react";
import { createRoot } from "react-dom/client";

import { DialogFrame, SegmentedChoice } from "../kit/dialog";
import type { CloseAction, CloseAnswer } from "./close-request";
import "./desktop.css";

const CHOICES = [
  { value: "minimize", label: "最小化到托盘" },
  { value: "exit", label: "退出程序" },
] as const;

const HINTS: Record<CloseAction, string> = {
  minimize: "隐藏到通知区托盘，左键可恢复；后台任务继续跑。彻底退出请用托盘菜单「退出砚帆」。",
  exit: "结束应用进程，排队中的任务也会停止。",
};

export function CloseDialog({ onDone }: { onDone: (answer: CloseAnswer | null) => void }) {
  const [action, setAction] = useState<CloseAction>("minimize");
  const [remember, setRemember] = useState(true);
  return (
    <DialogFrame open title="关闭砚帆" onClose={() => onDone(null)} className="qb-close-dialog">
      <button
        type="button"
        className="qb-icon-button qb-close-dialog__x"
        aria-label="关闭"
        onClick={() => onDone(null)}
      >
        <X size={16} />
      </button>
      <p className="qb-close-dialog__text">
        推荐最小化到托盘：后台可继续排队任务。要彻底退出，请点托盘 →「退出砚帆」。
      </p>
      <SegmentedChoice<CloseAction>
        ariaLabel="关闭方式"
        options={CHOICES}
        value={action}
        onChange={setAction}
      />
      <p className="qb-close-dialog__hint">{HINTS[action]}</p>
      <label className="qb-close-dialog__remember">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        记住我的选择，以后不再询问
      </label>
      <div className="qb-close-dialog__buttons">
        <button type="button" className="qb-close-dialog__cancel" onClick={() => onDone(null)}>
          取消
        </button>
        <button
          type="button"
          className="qb-button-primary"
          onClick={() => onDone({ action, remember })}
        >
          确定
        </button>
      </div>
    </DialogFrame>
  );
}

/** Shows the close dialog over the page; resolves with the answer, null when cancelled. */
export function askCloseAction(): Promise<CloseAnswer | null> {
  return new Promise((resolve) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const done = (answer: CloseAnswer | null) => {
      resolve(answer);
      root.unmount();
      host.remove();
    };
    root.render(<CloseDialog onDone={done} />);
  });
}
