import { describe, expect, test, vi } from "vitest";

import { createFeedbackSurvey, type FeedbackWindow } from "./feedback-survey";

function setup({ exists = false, fails = false } = {}) {
  const calls: string[] = [];
  const phases: string[] = [];
  const win: FeedbackWindow = {
    unminimize: async () => void calls.push("unminimize"),
    show: async () => void calls.push("show"),
    setFocus: async () => void calls.push("focus"),
  };
  let created: Record<string, unknown> | null = null;
  const survey = createFeedbackSurvey({
    address: "https://survey.example/q",
    findWindow: async (label) => (exists && label === "feedback" ? win : null),
    createWindow: async (label, options) => {
      phases.push(`creating:${survey.phase()}`);
      if (fails) throw new Error("no display");
      created = { label, ...options };
    },
    openUrl: async (url) => void calls.push(`open_url:${url}`),
  });
  survey.subscribe(() => phases.push(survey.phase()));
  return { survey, calls, phases, created: () => created };
}

describe("feedback survey", () => {
  test("opens its own window, showing 'opening' meanwhile", async () => {
    const { survey, phases, created } = setup();
    await survey.open();
    expect(phases).toEqual(["opening", "creating:opening", "idle"]);
    expect(created()).toEqual({
      label: "feedback",
      url: "https://survey.example/q",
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
  });

  test("an open window is brought forward instead", async () => {
    const { survey, calls, created } = setup({ exists: true });
    await survey.open();
    expect(calls).toEqual(["unminimize", "show", "focus"]);
    expect(created()).toBeNull();
  });

  test("a failed creation offers the browser; choosing it opens the same address", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { survey, calls } = setup({ fails: true });
    await survey.open();
    expect(survey.phase()).toBe("failed");
    expect((warn.mock.calls[0][1] as Error).message).toBe("创建反馈窗口失败");
    await survey.openInBrowser();
    expect(survey.phase()).toBe("idle");
    expect(calls).toEqual(["open_url:https://survey.example/q"]);
    warn.mockRestore();
  });

  test("取消 goes back to idle without opening anything", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { survey, calls } = setup({ fails: true });
    await survey.open();
    survey.dismiss();
    expect(survey.phase()).toBe("idle");
    expect(calls).toEqual([]);
  });
});
