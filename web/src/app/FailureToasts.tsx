// The notices of failed tasks, stacked at the window's bottom right.
import { CircleAlert, LockKeyhole, X } from "lucide-react";
import { useSyncExternalStore } from "react";

import { requestOpenTasks } from "../workspace/navigation";
import type { FailureNotices } from "./task-events";

export function FailureToasts({ notices }: { notices: FailureNotices }) {
  const list = useSyncExternalStore(notices.subscribe, notices.get);
  if (list.length === 0) return null;
  return (
    <div className="qb-failure-toasts">
      {list.map((n) => (
        <section key={n.id} className="qb-failure-toast" role="alert" aria-label={n.title}>
          <div className="qb-failure-toast-icon" aria-hidden>
            {n.extra ? <LockKeyhole size={18} /> : <CircleAlert size={18} />}
          </div>
          <div className="qb-failure-toast-body">
            <h2 className="qb-failure-toast-title">{n.title}</h2>
            <p className="qb-failure-toast-subject">{n.subject}</p>
            {n.error && <p className="qb-failure-toast-error">{n.error}</p>}
            {n.extra && <p className="qb-failure-toast-extra">{n.extra}</p>}
            <div className="qb-failure-toast-actions">
              <button
                type="button"
                className="qb-failure-toast-primary"
                onClick={() => {
                  notices.dismiss(n.id);
                  requestOpenTasks(n.taskId);
                }}
              >
                查看任务
              </button>
              <button type="button" onClick={() => notices.dismiss(n.id)}>
                关闭
              </button>
            </div>
          </div>
          <button
            type="button"
            className="qb-failure-toast-close"
            aria-label="关闭"
            onClick={() => notices.dismiss(n.id)}
          >
            <X size={14} aria-hidden />
          </button>
        </section>
      ))}
    </div>
  );
}
