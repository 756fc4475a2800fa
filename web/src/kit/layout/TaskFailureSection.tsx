// Why a task failed, a way to copy that, and a way to queue it again.
import { Check, ChevronDown, Copy, RotateCcw } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { TaskRecord } from "../../db/tasks";
import { taskKindLabel, taskQueue } from "../../tasks";
import { copyText } from "./clipboard";

import "./layout.css";

export interface TaskFailureSectionProps {
  task: TaskRecord;
  title?: string;
  /** Said in place of the task's own error. */
  hint?: string;
  hideRetry?: boolean;
  /** Puts the task back in the queue; the window's queue by default. */
  retry?: (id: string) => Promise<void>;
}

const COPIED_MS = 2000;

export function failureReason(task: Pick<TaskRecord, "error">, hint?: string): string {
  return hint || task.error || "未知错误";
}

export function failureCopyText(task: TaskRecord, reason: string): string {
  return `任务：${taskKindLabel(task)} · ${task.title}\n错误：${reason}`;
}

const queueRetry = (id: string) => taskQueue.retry(id);

export function TaskFailureSection({
  task,
  title = "处理失败",
  hint,
  hideRetry = false,
  retry = queueRetry,
}: TaskFailureSectionProps) {
  const [expanded, setExpanded] = useState(true);
  const [copy, setCopy] = useState<"idle" | "copied" | "failed">("idle");
  const [retrying, setRetrying] = useState<"idle" | "busy" | "done">("idle");
  // A new failure (another task, or this one failing again) offers the retry again.
  const failure = `${task.id}:${task.finishedAt ?? ""}`;
  const [shownFailure, setShownFailure] = useState(failure);
  if (shownFailure !== failure) {
    setShownFailure(failure);
    setRetrying("idle");
  }
  const copyTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(copyTimer.current);
    };
  }, []);

  const reason = failureReason(task, hint);

  const onCopy = async () => {
    let ok = true;
    try {
      await copyText(failureCopyText(task, reason));
    } catch {
      ok = false;
    }
    if (!alive.current) return;
    setCopy(ok ? "copied" : "failed");
    clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopy("idle"), COPIED_MS);
  };

  const onRetry = async () => {
    setRetrying("busy");
    try {
      await retry(task.id);
      if (alive.current) setRetrying("done");
    } catch (e) {
      console.error("[TaskFailureSection] retry failed", e);
      if (alive.current) setRetrying("idle");
    }
  };

  return (
    <section className="qb-failure" role="alert">
      <div className="qb-failure-head">
        <strong className="qb-failure-title">{title}</strong>
        <button
          type="button"
          className="qb-link-button"
          aria-expanded={expanded}
          onClick={() => setExpanded((v) => !v)}
        >
          {expanded ? "收起原因" : "查看原因"}
          <ChevronDown className="qb-chevron" size={14} aria-hidden="true" />
        </button>
      </div>
      {expanded ? (
        <div className="qb-failure-reason">
          <p className="qb-failure-text">{reason}</p>
          <button type="button" className="qb-failure-copy" onClick={() => void onCopy()}>
            {copy === "copied" ? (
              <Check size={14} aria-hidden="true" />
            ) : (
              <Copy size={14} aria-hidden="true" />
            )}
            {copy === "copied" ? "已复制" : copy === "failed" ? "复制失败" : "复制错误信息"}
          </button>
        </div>
      ) : null}
      {hideRetry || retrying === "done" ? null : (
        <button
          type="button"
          className="qb-inspector-action is-primary qb-failure-retry"
          disabled={retrying === "busy"}
          onClick={() => void onRetry()}
        >
          <RotateCcw size={16} aria-hidden="true" />
          <span>{retrying === "busy" ? "正在重新排队…" : "重新尝试"}</span>
        </button>
      )}
    </section>
  );
}
