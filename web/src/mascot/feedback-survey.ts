// The feedback survey: an outside page in a window of its own (no bridge, no local files), or in
// the system browser when that window cannot be made.
export type FeedbackSurveyPhase = "idle" | "opening" | "failed";

export interface FeedbackWindow {
  unminimize(): Promise<void>;
  show(): Promise<void>;
  setFocus(): Promise<void>;
}

export interface FeedbackSurveyDeps {
  address: string;
  findWindow(label: string): Promise<FeedbackWindow | null>;
  createWindow(label: string, options: Record<string, unknown>): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
}

export const FEEDBACK_WINDOW_LABEL = "feedback";

export function createFeedbackSurvey(deps: FeedbackSurveyDeps) {
  let phase: FeedbackSurveyPhase = "idle";
  const listeners = new Set<() => void>();
  const set = (next: FeedbackSurveyPhase) => {
    if (next === phase) return;
    phase = next;
    for (const l of [...listeners]) l();
  };

  return {
    async open(): Promise<void> {
      if (phase === "opening") return;
      try {
        const existing = await deps.findWindow(FEEDBACK_WINDOW_LABEL);
        if (existing) {
          await existing.unminimize();
          await existing.show();
          await existing.setFocus();
          return;
        }
        set("opening");
        try {
          await deps.createWindow(FEEDBACK_WINDOW_LABEL, {
            url: deps.address,
            title: "用户反馈",
            width: 900,
            height: 700,
            minWidth: 640,
            minHeight: 480,
            center: true,
            focus: true,
            resizable: true,
            visible: true,
          });
        } catch (e) {
          throw new Error("创建反馈窗口失败", { cause: e });
        }
        set("idle");
      } catch (e) {
        console.warn("[feedback] 应用内打开失败", e);
        set("failed");
      }
    },
    async openInBrowser(): Promise<void> {
      set("idle");
      await deps
        .openUrl(deps.address)
        .catch((e: unknown) => console.warn("[feedback] 浏览器打开失败", e));
    },
    phase: (): FeedbackSurveyPhase => phase,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    dismiss: () => set("idle"),
  };
}
