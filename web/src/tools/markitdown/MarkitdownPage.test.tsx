// @vitest-environment jsdom
// Starting a conversion without the converter: the side bar opens, the mascot is told, and no
// task is queued. The progress bar's reading of the install events.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { pageSeams } from "../../app/seams";
import { taskQueue } from "../../tasks";
import { invoke } from "../../test-support/fake-window-shell";
import { setPendingDrop } from "../../workspace/handoffs";
import { progressBar } from "./MarkitdownExtensionPanel";
import { MarkitdownPage } from "./MarkitdownPage";

vi.mock("../../shell-api", () => import("../../test-support/fake-window-shell"));

beforeEach(() => {
  const files = invoke.getMockImplementation()!;
  const answer = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    if (command === "get_markitdown_extension_status")
      // A closed port: the probe of the download site ends at once.
      return { available: false, version: null, downloadUrl: "https://127.0.0.1:9/p.zip" };
    if (command === "pdf_default_dir") return "/tmp/out";
    return files(command, args);
  };
  invoke.mockImplementation(answer as typeof files);
});
afterEach(cleanup);

test("starting without the converter queues nothing and tells the mascot", async () => {
  const dir = mkdtempSync(join(tmpdir(), "qbmd-"));
  const paths = ["a.docx", "b.pdf"].map((n) => join(dir, n));
  for (const p of paths) writeFileSync(p, "x");
  setPendingDrop({ toolId: "doc-to-md", paths });
  const say = vi.spyOn(pageSeams, "showMascotMessage");
  const enqueue = vi.spyOn(taskQueue, "enqueueMany");

  render(<MarkitdownPage onBack={() => {}} />);
  await screen.findByText("已选 2 份 · 转成 Markdown · 先装一下就能转");
  expect(screen.getByText("Office / PDF", { exact: false })).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "转成 Markdown" }));

  await waitFor(() => expect(say).toHaveBeenCalledTimes(1));
  const message = say.mock.calls[0][0];
  expect(message).toEqual({
    id: expect.stringMatching(/^markitdown-need-ext-[0-9a-z]+$/),
    mood: "greet",
    message: "先装一下就能转 · 侧栏点「一键安装」",
  });
  expect(Number.parseInt(message.id!.slice("markitdown-need-ext-".length), 36)).toBeGreaterThan(
    Date.now() - 60_000,
  );
  expect(enqueue).not.toHaveBeenCalled();
  expect(screen.getByRole("button", { name: "收起侧栏" })).toBeTruthy();
  expect(screen.getByText("装一下就能转")).toBeTruthy();
});

test.each([
  [120, "装好了", { width: 100, indeterminate: false }],
  [-5, "准备安装…", { width: 0, indeterminate: false }],
  [20, "正在下载，好了会自己往下走", { width: 20, indeterminate: true }],
  [45, "正在下载 45%", { width: 45, indeterminate: false }],
])("progress %d with %s", (percent, message, bar) => {
  expect(progressBar(percent, message)).toEqual(bar);
});
