// The main window's start: settings, the database, then the task queue and the recents.
// Failures show the start failure screen; 重试 forgets the connection and starts again.
import { useEffect, useState } from "react";

import { forgetDatabase, getDatabase } from "../db/connection";
import { recentsStore } from "../recents";
import { settingsStore } from "../settings";
import { registerTaskRunners, taskQueue } from "../tasks";

export function bootFailureText(e: unknown): string {
  if (e instanceof Error)
    return e.message || "初始化应用时出错，请重试。若持续失败，可尝试重启砚帆。";
  if (e === undefined || e === null) return "未知错误";
  return String(e);
}

type BootState = { kind: "starting" } | { kind: "ready" } | { kind: "failed"; message: string };

export function MainBoot() {
  const [state, setState] = useState<BootState>({ kind: "starting" });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let disposed = false;
    (async () => {
      await settingsStore.init();
      await getDatabase();
      registerTaskRunners(taskQueue);
      await taskQueue.init();
      const { behavior } = settingsStore.get();
      taskQueue.setConcurrency(behavior.taskConcurrency);
      await taskQueue.purgeStaleCompleted(behavior.keepCompletedDays);
      await recentsStore.init();
    })().then(
      () => !disposed && setState({ kind: "ready" }),
      (e: unknown) => {
        console.error("[AppBootstrap] 启动失败", e);
        if (!disposed) setState({ kind: "failed", message: bootFailureText(e) });
      },
    );
    return () => {
      disposed = true;
    };
  }, [attempt]);

  // A changed setting applies to the tasks started after it.
  useEffect(
    () =>
      settingsStore.subscribe(() =>
        taskQueue.setConcurrency(settingsStore.get().behavior.taskConcurrency),
      ),
    [],
  );

  const retry = async () => {
    setState({ kind: "starting" });
    await forgetDatabase();
    setAttempt((a) => a + 1);
  };

  if (state.kind === "ready") return <main className="qb-workspace" />;
  if (state.kind === "failed")
    return (
      <div className="qb-boot qb-boot-failed" role="alert">
        <h1>启动失败</h1>
        <p className="qb-boot-message">{state.message}</p>
        <button type="button" onClick={() => void retry()}>
          重试
        </button>
      </div>
    );
  return <div className="qb-boot">正在启动砚帆…</div>;
}
