// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";

import type { TaskRecord } from "../db/tasks";
import { defaultSettings } from "../settings/defaults";
import { bindNavigateHomeRequest, bindOpenTasksRequest } from "../workspace/navigation";
import { AppErrorBoundary } from "./AppErrorBoundary";
import { FailureToasts } from "./FailureToasts";
import {
  createFailureNotices,
  createTaskDoneListener,
  ENCRYPTED_EXTRA,
  failureNotice,
  REVEAL_HINT_KEY,
  REVEAL_HINT_TEXT,
} from "./task-events";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.localStorage.clear();
});

const task = (extra: Partial<TaskRecord> = {}): TaskRecord => ({
  id: "t1",
  kind: "pdf.compress",
  title: "合同.pdf",
  inputs: ["/home/u/合同.pdf"],
  params: {},
  status: "done",
  progress: 100,
  priority: 0,
  createdAt: 1,
  finishedAt: 2,
  ...extra,
});

function doneSetup(behavior: Partial<ReturnType<typeof defaultSettings>["behavior"]>) {
  const settings = defaultSettings();
  Object.assign(settings.behavior, behavior);
  const calls: string[] = [];
  const failing = new Set<string>();
  const listener = createTaskDoneListener({
    settings: () => settings,
    purgeStaleCompleted: async (days) => {
      calls.push(`purge:${days}`);
    },
    invoke: async (command, args) => {
      calls.push(`${command}:${String(args?.path)}`);
      if (failing.has(command)) throw `${command} failed`;
      return null;
    },
    message: async (text, title) => {
      calls.push(`message:${title}:${text}`);
    },
    storage: window.localStorage,
    seams: {
      automaticFolderTaskDone: (t) => calls.push(`folder:${t.id}`),
      mascotTaskDone: () => {
        throw new Error("mascot not here");
      },
    },
  });
  return { listener, calls, failing };
}

describe("task done", () => {
  test("reveals the output and says so only the first time; opens it too when asked", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { listener, calls } = doneSetup({
      autoReveal: true,
      autoOpen: true,
      keepCompletedDays: 7,
    });
    await listener(task({ output: "/out/合同-压缩.pdf" }));
    await listener(task({ output: "/out/b.pdf" }));
    expect(calls).toEqual([
      "purge:7",
      "folder:t1",
      "reveal_path:/out/合同-压缩.pdf",
      "open_path:/out/合同-压缩.pdf",
      `message:任务完成:${REVEAL_HINT_TEXT}`,
      "purge:7",
      "folder:t1",
      "reveal_path:/out/b.pdf",
      "open_path:/out/b.pdf",
    ]);
    expect(window.localStorage.getItem(REVEAL_HINT_KEY)).toBe("1");
  });

  test("recognition outputs, tasks without output and purging at 0 days do nothing", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { listener, calls } = doneSetup({ autoReveal: true, autoOpen: true });
    await listener(task({ kind: "image.ocr", output: "/out/a.txt" }));
    await listener(task({}));
    expect(calls).toEqual(["folder:t1", "folder:t1"]);
  });

  test("command errors are swallowed and a failed reveal shows no hint", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { listener, calls, failing } = doneSetup({ autoReveal: true, autoOpen: true });
    failing.add("reveal_path").add("open_path");
    await expect(listener(task({ output: "/out/a.pdf" }))).resolves.toBeUndefined();
    expect(calls.some((c) => c.startsWith("message"))).toBe(false);
    expect(window.localStorage.getItem(REVEAL_HINT_KEY)).toBeNull();
  });
});

describe("failure notice", () => {
  test.each([
    ["PDF 已加密，无法处理", true],
    ["需要打开密码", true],
    ["文件有权限保护", true],
    ["Error: ENCRYPTED document", true],
    ["pdf is Encrypted", true],
    ["文件不存在", false],
    ["", false],
  ])("%j names an encrypted PDF: %s", (error, encrypted) => {
    const n = failureNotice(task({ status: "failed", error }));
    expect([n.title, n.durationMs, n.extra]).toEqual(
      encrypted ? ["文件有密码保护", 14_000, ENCRYPTED_EXTRA] : ["处理没成功", 8_000, undefined],
    );
    expect(n.subject).toBe("PDF 压缩 · 合同.pdf");
  });

  test("keeps at most four lines of the error", () => {
    const n = failureNotice(task({ status: "failed", error: "1\n2\n3\n4\n5\n6" }));
    expect(n.error).toBe("1\n2\n3\n4");
  });

  test("closes by itself after 8 s, or 14 s for a protected file; 查看任务 opens the list", () => {
    vi.useFakeTimers();
    const notices = createFailureNotices();
    render(<FailureToasts notices={notices} />);
    act(() => {
      notices.show(failureNotice(task({ id: "a", status: "failed", error: "磁盘已满" })));
      notices.show(failureNotice(task({ id: "b", status: "failed", error: "已加密" })));
    });
    expect(screen.getByText("处理没成功")).toBeTruthy();
    expect(screen.getByText(ENCRYPTED_EXTRA)).toBeTruthy();
    act(() => vi.advanceTimersByTime(7_999));
    expect(screen.queryByText("处理没成功")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("处理没成功")).toBeNull();
    expect(screen.queryByText("文件有密码保护")).not.toBeNull();
    act(() => vi.advanceTimersByTime(5_999));
    expect(screen.queryByText("文件有密码保护")).not.toBeNull();

    const opened: (string | undefined)[] = [];
    const unbind = bindOpenTasksRequest((id) => opened.push(id));
    fireEvent.click(screen.getByRole("button", { name: "查看任务" }));
    unbind();
    expect(opened).toEqual(["b"]);
    expect(screen.queryByText("文件有密码保护")).toBeNull();
  });
});

describe("error boundary", () => {
  test("shows the fault, 重试 re-mounts, 回首页 navigates home and re-mounts", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    let broken = true;
    let mounts = 0;
    function Page() {
      if (broken) throw new Error("");
      mounts++;
      return <p>页面</p>;
    }
    render(
      <AppErrorBoundary>
        <Page />
      </AppErrorBoundary>,
    );
    expect(screen.getByText("界面出现问题")).toBeTruthy();
    expect(screen.getByText("组件渲染时发生错误，可重试或返回首页。")).toBeTruthy();
    expect(logged.mock.calls.some((c) => c[0] === "[AppErrorBoundary]")).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(screen.getByText("界面出现问题")).toBeTruthy();

    broken = false;
    let home = 0;
    const unbind = bindNavigateHomeRequest(() => home++);
    fireEvent.click(screen.getByRole("button", { name: "回首页" }));
    unbind();
    expect([home, mounts > 0, screen.queryByText("页面") !== null]).toEqual([1, true, true]);
  });
});
