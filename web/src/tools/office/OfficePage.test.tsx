// @vitest-environment jsdom
// The Office-to-PDF page where no office engine can run: it says so, offers the two ways to tell
// us, takes no files and never lets a conversion be queued.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { fakeShell, invoke } from "../../test-support/fake-window-shell";
import { openFeedbackSurvey, openWebsite } from "../../workspace/home/feedback";
import { OfficePage } from "./OfficePages";

vi.mock("../../shell-api", () => import("../../test-support/fake-window-shell"));
vi.mock("../../workspace/home/feedback", () => ({
  openFeedbackSurvey: vi.fn(),
  openWebsite: vi.fn(),
}));

const engine = vi.hoisted(() => ({ answer: (): unknown => ({ available: false }) }));

beforeEach(() => {
  Object.defineProperty(navigator, "platform", { value: "Linux x86_64", configurable: true });
  const files = invoke.getMockImplementation()!;
  // The fake answers file sizes; this page also asks for the engine and the default folder.
  const answer = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    if (command === "office_engine_available") return engine.answer();
    if (command === "pdf_default_dir") return "/tmp/out";
    return files(command, args);
  };
  invoke.mockImplementation(answer as typeof files);
});
afterEach(cleanup);

test.each([
  ["answers not available", () => ({ available: false })],
  [
    "rejects",
    () => {
      throw "Command office_engine_available not found";
    },
  ],
])("when the engine %s: the notice, no files taken, no run", async (_, answer) => {
  engine.answer = answer;
  render(<OfficePage kind="ppt" onBack={() => {}} />);
  expect(screen.getByRole("heading", { level: 1, name: "PPT 转 PDF" })).toBeTruthy();
  expect(await screen.findByText("当前系统暂不支持")).toBeTruthy();
  expect(screen.getByText("Linux 版还不能转，需要的话告诉我们一声。")).toBeTruthy();
  await waitFor(() =>
    expect(invoke.mock.calls.some(([c]) => c === "office_engine_available")).toBe(true),
  );

  fireEvent.click(screen.getByRole("button", { name: "用户反馈" }));
  fireEvent.click(screen.getByRole("button", { name: "访问官网" }));
  expect(openFeedbackSurvey).toHaveBeenCalled();
  expect(openWebsite).toHaveBeenCalled();

  // The list takes nothing: its picker is off and a pick never opens the dialog.
  const pick = screen.getByRole("button", { name: "选择文件" }) as HTMLButtonElement;
  expect(pick.disabled).toBe(true);
  fireEvent.click(pick);
  expect(fakeShell.openDialog).not.toHaveBeenCalled();
  expect(screen.getByText("已选 0 个 · PPT (.pptx) · 同名 PDF")).toBeTruthy();
  const run = screen.getByRole("button", { name: "开始转换" }) as HTMLButtonElement;
  expect(run.disabled).toBe(true);
});
