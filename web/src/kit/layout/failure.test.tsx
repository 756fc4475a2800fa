// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import type { TaskQueue } from "../../tasks/queue";
import { probedQueue, type Probe, settle, waitFor } from "../../test-support/queue-host";
import { type ShellHost, startShellHost } from "../../test-support/shell-host";
import { TaskDoneInspectorActions } from "./TaskDoneInspectorActions";
import { TaskFailureSection } from "./TaskFailureSection";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const failed = (extra: Partial<TaskRecord> = {}): TaskRecord => ({
  id: "t1",
  kind: "pdf.merge",
  title: "合并 3 份",
  inputs: ["/a.pdf"],
  params: {},
  status: "failed",
  progress: 0,
  error: "文件已损坏",
  priority: 0,
  createdAt: 1,
  ...extra,
});

describe("TaskFailureSection reason", () => {
  it.each([
    ["the hint first", failed(), "请换一份文件", "请换一份文件"],
    ["else the task's error", failed(), undefined, "文件已损坏"],
    ["else a plain word", failed({ error: undefined }), undefined, "未知错误"],
  ])("%s", (_name, task, hint, reason) => {
    render(<TaskFailureSection task={task} hint={hint} retry={async () => {}} />);
    expect(screen.getByText(reason)).toBeTruthy();
  });

  it("folds the reason, titles itself, and can hide the retry", () => {
    render(<TaskFailureSection task={failed()} title="合并失败" hideRetry />);
    expect(screen.getByText("合并失败")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "重新尝试" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "收起原因" }));
    expect(screen.queryByText("文件已损坏")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "查看原因" }));
    expect(screen.getByText("文件已损坏")).toBeTruthy();
  });

  it("copies the kind, title and reason on two lines and says so for 2 s", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    render(
      <TaskFailureSection
        task={failed({ kind: "image.cleanup", params: { mode: "aiErase" }, title: "去水印 2 张" })}
        retry={async () => {}}
      />,
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制错误信息" })));
    expect(writeText).toHaveBeenCalledWith("任务：智能抹掉 · 去水印 2 张\n错误：文件已损坏");
    expect(screen.getByRole("button", { name: "已复制" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1900));
    expect(screen.getByRole("button", { name: "已复制" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByRole("button", { name: "复制错误信息" })).toBeTruthy();
  });

  it("says so when nothing could be copied", async () => {
    vi.stubGlobal("navigator", {
      ...navigator,
      clipboard: { writeText: () => Promise.reject(new Error("denied")) },
    });
    render(<TaskFailureSection task={failed()} retry={async () => {}} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制错误信息" })));
    expect(screen.getByRole("button", { name: "复制失败" })).toBeTruthy();
  });
});

describe("TaskFailureSection retry through the task queue", () => {
  let host: ShellHost;
  beforeAll(async () => {
    host = await startShellHost();
  });
  afterAll(() => host?.stop());

  async function failedTask(): Promise<{ queue: TaskQueue; probe: Probe; task: TaskRecord }> {
    const { queue, probe } = await probedQueue(host);
    let attempts = 0;
    queue.registerRunner("pdf.merge", async () => {
      if (++attempts === 1) throw "磁盘已满";
      return new Promise(() => {});
    });
    await queue.init();
    const id = await queue.enqueue({ kind: "pdf.merge", title: "合并 2 份", inputs: ["/a.pdf"] });
    await waitFor(() => queue.getTask(id)?.status === "failed", "the first run fails");
    // The run lets go of the task just after its final status is written.
    await settle();
    return { queue, probe, task: queue.getTask(id)! };
  }

  it("queues the task again, showing the wait, then hides the button", async () => {
    const { queue, task } = await failedTask();
    const { rerender } = render(<TaskFailureSection task={task} retry={(id) => queue.retry(id)} />);
    expect(screen.getByText("磁盘已满")).toBeTruthy();
    const button = screen.getByRole("button", { name: "重新尝试" });
    fireEvent.click(button);
    expect(screen.getByRole("button", { name: "正在重新排队…" }).hasAttribute("disabled")).toBe(
      true,
    );
    await waitFor(() => screen.queryByRole("button", { name: /重新/ }) === null, "button hidden");
    expect(["queued", "running"]).toContain(queue.getTask(task.id)!.status);

    // Failing again is a new failure: the retry is offered again.
    rerender(
      <TaskFailureSection
        task={{ ...task, finishedAt: (task.finishedAt ?? 0) + 1 }}
        retry={(id) => queue.retry(id)}
      />,
    );
    expect(screen.getByRole("button", { name: "重新尝试" })).toBeTruthy();
  });

  it("offers the retry again when the queue could not store it", async () => {
    const { queue, probe, task } = await failedTask();
    probe.fail = (q) => /^\s*UPDATE/i.test(q);
    render(<TaskFailureSection task={task} retry={(id) => queue.retry(id)} />);
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "重新尝试" }));
    await waitFor(() => screen.queryByRole("button", { name: "重新尝试" }) !== null, "button back");
    expect(queue.getTask(task.id)!.status).toBe("failed");
  });
});

describe("TaskDoneInspectorActions", () => {
  it("shows the primary action and folds the others under 更多操作", () => {
    const clicked: string[] = [];
    const action = (id: string, label: string) => ({
      id,
      label,
      onClick: () => clicked.push(id),
    });
    render(
      <TaskDoneInspectorActions
        primaryId="open"
        actions={[
          action("reveal", "定位文件"),
          action("open", "打开文件"),
          action("again", "再来一批"),
        ]}
      />,
    );
    const primary = screen.getByRole("button", { name: "打开文件" });
    expect(primary.className).toContain("is-primary");
    expect(screen.queryByRole("button", { name: "定位文件" })).toBeNull();

    const more = screen.getByRole("button", { name: "更多操作" });
    expect(more.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(more);
    expect(more.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "再来一批" }));
    fireEvent.click(primary);
    expect(clicked).toEqual(["again", "open"]);
    fireEvent.click(more);
    expect(screen.queryByRole("button", { name: "定位文件" })).toBeNull();
  });

  it("has no fold for a single action", () => {
    render(
      <TaskDoneInspectorActions
        primaryId="open"
        actions={[{ id: "open", label: "打开文件", onClick: () => {} }]}
      />,
    );
    expect(screen.queryByRole("button", { name: "更多操作" })).toBeNull();
  });
});
