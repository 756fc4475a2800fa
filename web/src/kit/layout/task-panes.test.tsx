// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import { TaskDoneLink, TaskProgressLine, WorkspaceMainPane } from "./WorkspaceMainPane";

const shell = vi.hoisted(() => ({ invoke: vi.fn(), message: vi.fn() }));
vi.mock("../../shell-api", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../shell-api")>();
  return {
    ...real,
    invoke: shell.invoke,
    dialog: { ...real.dialog, message: shell.message },
  };
});

afterEach(() => {
  cleanup();
  shell.invoke.mockReset();
  shell.message.mockReset();
});

const task = (extra: Partial<TaskRecord>): TaskRecord => ({
  id: "t1",
  kind: "image.compress",
  title: "图片压缩 · 3 张",
  inputs: ["/a.png", "/b.png", "/c.png"],
  params: {},
  status: "running",
  progress: 0,
  priority: 0,
  createdAt: 1,
  ...extra,
});

interface BannerCase {
  name: string;
  task: TaskRecord;
  title: string;
  text: string;
  percent: string;
  counter: string;
  /** undefined: indeterminate */
  bar: string | undefined;
  label: string;
  line: string;
  lineSpinner: boolean;
}

const bannerCases: BannerCase[] = [
  {
    name: "queued at 0",
    task: task({ status: "queued" }),
    title: "排着队",
    text: "排会儿队，马上轮到…",
    percent: "…",
    counter: "共3张",
    bar: undefined,
    label: "图片压缩进度",
    line: "队列中—",
    lineSpinner: true,
  },
  {
    name: "running before its first report",
    task: task({ progress: 0 }),
    title: "正在压图…",
    text: "正在本地压缩…",
    percent: "…",
    counter: "共3张",
    bar: "2",
    label: "图片压缩进度",
    line: "正在压图…—",
    lineSpinner: true,
  },
  {
    name: "running at 1 %, with a step",
    task: task({ progress: 1, current: "压缩中 (2/3)" }),
    title: "正在压图…",
    text: "压缩中 (2/3)",
    percent: "2%",
    counter: "第2/3张",
    bar: "2",
    label: "图片压缩进度 2%",
    line: "正在压图…2%",
    lineSpinner: true,
  },
  {
    name: "finishing",
    task: task({ kind: "pdf.merge", progress: 99.4, current: "写入 (4/4)" }),
    title: "收个尾…",
    text: "收个尾…",
    percent: "99%",
    counter: "共3份",
    bar: "99",
    label: "PDF 合并进度 99%",
    line: "收个尾…99%",
    lineSpinner: false,
  },
];

describe("WorkspaceMainPane", () => {
  it.each(bannerCases)("$name", (c) => {
    render(
      <>
        <WorkspaceMainPane task={c.task}>
          <p>文件列表</p>
        </WorkspaceMainPane>
        <header data-testid="header">
          <TaskProgressLine task={c.task} />
        </header>
      </>,
    );
    const banner = screen.getByRole("region", { name: c.label });
    const b = within(banner);
    expect(b.getByText(c.title, { selector: "strong" })).toBeTruthy();
    expect(banner.querySelector(".qb-task-banner-text")!.textContent).toBe(c.text);
    expect(banner.querySelector(".qb-task-banner-percent")!.textContent).toBe(c.percent);
    expect(b.getByText(c.counter)).toBeTruthy();
    expect(b.getByText("可回工作台或「任务」看进度")).toBeTruthy();
    expect(b.getByRole("progressbar").getAttribute("aria-valuenow") ?? undefined).toBe(c.bar);
    expect(banner.querySelector("[data-pulse]") !== null).toBe(c.task.status === "queued");
    expect(screen.getByText("文件列表")).toBeTruthy();

    const line = screen.getByTestId("header");
    expect(
      [...line.querySelectorAll(".qb-task-line-label, .qb-task-line-percent")]
        .map((e) => e.textContent)
        .join(""),
    ).toBe(c.line);
    expect(line.querySelector(".qb-spin") !== null).toBe(c.lineSpinner);
  });

  it("counts the page's own items and takes its wording", () => {
    render(
      <WorkspaceMainPane
        task={task({ progress: 40 })}
        itemCount={7}
        overrides={{ title: "正在处理第一批…" }}
      />,
    );
    expect(screen.getByText("共7张")).toBeTruthy();
    expect(screen.getByText("正在处理第一批…")).toBeTruthy();
  });

  it.each(["done", "failed", "canceled"] as const)("shows no banner once %s", (status) => {
    render(
      <>
        <WorkspaceMainPane task={task({ status, progress: 100 })}>
          <p>文件列表</p>
        </WorkspaceMainPane>
        <TaskProgressLine task={task({ status })} />
      </>,
    );
    expect(screen.queryByRole("region")).toBeNull();
    expect(document.querySelector(".qb-task-line")).toBeNull();
    expect(screen.getByText("文件列表")).toBeTruthy();
  });
});

describe("TaskDoneLink", () => {
  const done = (extra: Partial<TaskRecord>) =>
    task({ status: "done", progress: 100, kind: "pdf.merge", ...extra });

  it.each([
    ["with an output", done({ output: "/home/u/桌面/合并-1.pdf" }), {}, "合并完成 · 合并-1.pdf"],
    ["with a detail", done({ output: "/out/x" }), { detail: "3 个文件" }, "合并完成 · 3 个文件"],
    ["without an output", done({}), {}, "合并完成"],
    [
      "of a kind without its own text",
      done({ kind: "x.y", output: "/o/a.txt" }),
      {},
      "处理好了 · a.txt",
    ],
  ])("%s", (_name, t, props, text) => {
    render(<TaskDoneLink task={t} {...props} />);
    expect(document.querySelector(".qb-done-link-text")!.textContent).toBe(text);
    expect(screen.queryByRole("button") !== null).toBe(!!t.output);
  });

  it("reveals the output, and tells when the file is gone", async () => {
    render(<TaskDoneLink task={done({ output: "/out/a.pdf" })} buttonText="打开位置" />);
    shell.invoke.mockResolvedValueOnce(null);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "打开位置" })));
    expect(shell.invoke).toHaveBeenCalledWith("reveal_path", { path: "/out/a.pdf" });
    expect(shell.message).not.toHaveBeenCalled();

    shell.invoke.mockRejectedValueOnce("文件不存在: /out/a.pdf");
    shell.message.mockResolvedValueOnce(undefined);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "打开位置" })));
    expect(shell.message).toHaveBeenCalledWith("文件不存在: /out/a.pdf", {
      title: "定位文件",
      kind: "warning",
    });
  });

  it("shows nothing before the task is done", () => {
    render(<TaskDoneLink task={task({ output: "/o/a.pdf" })} />);
    expect(document.querySelector(".qb-done-link")).toBeNull();
  });
});
