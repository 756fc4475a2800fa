// The main window: runs the start, shows its stage, its failure with 重试, then the workspace.
import { CircleAlert } from "lucide-react";
import { useEffect, useMemo, useState } from "react";

import { FeedbackSurveyDialog } from "../mascot/FeedbackSurveyDialog";
import { InWindowMascot } from "../mascot/InWindowMascot";
import { MascotToastHost } from "../mascot/MascotToastHost";
import { UpdateOverlays } from "../update/UpdateOverlays";
import { bindCheckForUpdatesRequest } from "../workspace/navigation";
import { AppErrorBoundary } from "./AppErrorBoundary";
import { type AppDeps, defaultAppDeps } from "./boot-deps";
import {
  type BootStage,
  bootFailureText,
  FIRST_START_HINT,
  runBootSteps,
  STAGE_TEXT,
} from "./boot-steps";
import { FailureToasts } from "./FailureToasts";
import { installDevtoolsKeyFilter } from "./guards";
import { FESTIVE_PREVIEW_KEY } from "./seams";
import {
  createFailureNotices,
  createTaskDoneListener,
  failureNotice,
  quietly,
} from "./task-events";
import "./app.css";

type BootState =
  | { phase: "booting"; stage: BootStage }
  | { phase: "failed"; message: string }
  | { phase: "ready"; onboarding: boolean };

export function AppBootstrap({ deps: overrides }: { deps?: Partial<AppDeps> }) {
  // Chosen once: a boot never switches its stores halfway.
  const deps = useMemo<AppDeps>(() => ({ ...defaultAppDeps(), ...overrides }), []);
  const [state, setState] = useState<BootState>({ phase: "booting", stage: "starting" });
  const [attempt, setAttempt] = useState(0);
  const notices = useMemo(createFailureNotices, []);
  const { seams, settings, queue } = deps;

  // For as long as the window lives, whatever the boot's outcome.
  useEffect(() => {
    const onDone = createTaskDoneListener({
      settings: () => settings.get(),
      purgeStaleCompleted: (days) => queue.purgeStaleCompleted(days),
      invoke: deps.invoke,
      message: deps.message,
      storage: deps.localStorage,
      seams,
    });
    const unbinds = [
      seams.bindDesktopPetLifecycle(),
      queue.onTaskFailed((task, cancelRequested) => {
        notices.show(failureNotice(task));
        quietly("automaticFolderTaskFailed", () =>
          seams.automaticFolderTaskFailed(task, cancelRequested),
        );
        quietly("mascotTaskFailed", () => seams.mascotTaskFailed(task));
      }),
      queue.onTaskDone((task) => void onDone(task)),
      seams.listenOfficeExtensionProgress(),
      seams.bindOnboardingReopen(() =>
        setState((s) => (s.phase === "ready" ? { phase: "ready", onboarding: true } : s)),
      ),
      // A changed limit applies to the tasks started after it.
      settings.subscribe(() => queue.setConcurrency(settings.get().behavior.taskConcurrency)),
    ];
    return () => {
      for (const unbind of unbinds) unbind();
      notices.clear();
    };
  }, [deps, notices, queue, seams, settings]);

  // Once per attempt: the first one at mount, another after every 重试.
  useEffect(() => {
    let disposed = false;
    const removeKeyFilter = installDevtoolsKeyFilter(window);
    quietly("clearFestivePreview", () => deps.sessionStorage.removeItem(FESTIVE_PREVIEW_KEY));
    deps.appVersion().catch(() => {});
    deps.registerTaskRunners();
    const unbindUpdates = bindCheckForUpdatesRequest(() => {
      deps
        .showMainWindow()
        .catch(() => {})
        .then(() => seams.checkForUpdates(settings.get().update.channel, false))
        .catch((e: unknown) => console.warn("[AppBootstrap] 检查更新失败", e));
    });

    runBootSteps(deps, {
      isDisposed: () => disposed,
      setStage: (stage) => {
        if (!disposed) setState({ phase: "booting", stage });
      },
    }).then(
      (outcome) => {
        if (!disposed && outcome.kind === "ready")
          setState({ phase: "ready", onboarding: outcome.onboarding });
      },
      (e: unknown) => {
        console.error("[AppBootstrap] 启动失败", e);
        if (!disposed) setState({ phase: "failed", message: bootFailureText(e) });
      },
    );
    return () => {
      disposed = true;
      removeKeyFilter();
      unbindUpdates();
    };
  }, [attempt, deps, seams, settings]);

  const ready = state.phase === "ready";
  useEffect(() => {
    if (!ready) return;
    const stops = [
      seams.startAutomaticFolders(),
      deps.startOutsideFileDelivery(),
      seams.bindTrayTaskLines(),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, [ready, deps, seams]);

  const retry = async () => {
    setState({ phase: "booting", stage: "starting" });
    await deps.forgetDatabase().catch(() => {});
    setAttempt((a) => a + 1);
  };

  if (state.phase === "failed")
    return (
      <div className="qb-boot qb-boot-failed" role="alert">
        <CircleAlert className="qb-boot-failed-icon" size={36} aria-hidden />
        <h1>启动失败</h1>
        <p className="qb-boot-message">{state.message}</p>
        <div className="qb-boot-actions">
          <button type="button" className="qb-boot-primary" onClick={() => void retry()}>
            重试
          </button>
        </div>
      </div>
    );

  if (state.phase === "booting")
    return (
      <div className="qb-boot" role="status" aria-live="polite">
        <div className="qb-boot-spinner" aria-hidden />
        <p className="qb-boot-stage">{STAGE_TEXT[state.stage]}</p>
        <p className="qb-boot-hint">{FIRST_START_HINT}</p>
      </div>
    );

  const finishOnboarding = () => setState({ phase: "ready", onboarding: false });
  const onboarding = state.onboarding
    ? seams.renderOnboarding({ onFinish: finishOnboarding })
    : null;
  const { Workspace } = deps;
  return (
    <>
      <AppErrorBoundary>{onboarding ?? <Workspace />}</AppErrorBoundary>
      {!onboarding && <InWindowMascot />}
      <MascotToastHost />
      <FeedbackSurveyDialog />
      <FailureToasts notices={notices} />
      <UpdateOverlays />
    </>
  );
}
