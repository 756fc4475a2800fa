// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from "vitest";

import { insertTasks, type TaskRecord } from "../../db/tasks";
import type { TaskQueue } from "../../tasks/queue";
import { heldRunner, probedQueue, waitFor } from "../../test-support/queue-host";
import { type ShellHost, startShellHost } from "../../test-support/shell-host";
import type { TaskListDeps } from "./deps";
import { TaskListView } from "./TaskListView";

// Every queue step is a write to a real database over loopback: slow on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

let host: ShellHost;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());
afterEach(cleanup);

function deps(queue: TaskQueue) {
  const calls: string[] = [];
  const d: TaskListDeps = {
    queue,
    cancelTask: (id) => queue.cancel(id),
    cancelBatch: (id) => queue.cancelBatch(id),
    retryBatch: (id) => queue.retryBatch(id),
    openPath: async (p) => calls.push(`open ${p}`),
    revealPath: async (p) => calls.push(`reveal ${p}`),
  };
  return { d, calls };
}

const finished = (id: string, patch: Partial<TaskRecord>): TaskRecord => ({
  id,
  kind: "pdf.merge",
  title: `PDF 合并 · ${id}`,
  inputs: [`/in/${id}.pdf`],
  params: {},
  status: "done",
  progress: 100,
  priority: 0,
  createdAt: 1_000,
  finishedAt: 2_000,
  ...patch,
});

const list = () => document.querySelector(".qb-tasks-list") as HTMLElement;
const rowOf = (text: string) =>
  within(list()).getByText(text).closest(".qb-task-row") as HTMLElement;
const buttons = (el: HTMLElement) =>
  within(el)
    .queryAllByRole("button")
    .map((b) => b.textContent);

describe("task list", () => {
  test("a five-image batch is one row with the mean progress, then one history group", async () => {
    const { queue } = await probedQueue(host);
    const held = heldRunner();
    queue.registerRunner("image.compress", held.runner);
    queue.setConcurrency(2);
    await queue.init();
    const { d } = deps(queue);
    render(<TaskListView onBack={() => {}} deps={d} />);

    const inputs = [1, 2, 3, 4, 5].map((i) => ({
      kind: "image.compress",
      title: `图片压缩 · ${i}.png`,
      inputs: [`/in/${i}.png`],
    }));
    const { ids } = await act(() => queue.enqueueMany(inputs));
    await waitFor(() => held.started.length === 2, "two starts");
    for (const id of held.started) held.runs.get(id)!.context.onProgress(50, "压缩中…");
    await act(() => waitFor(() => queue.getTask(held.started[1])!.progress === 50, "progress"));

    expect(screen.getByText("批量 · 图片压缩（5 份）")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /^批量/ })).toHaveLength(1);
    expect(screen.getByRole("progressbar", { name: "批量进度 20%" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: /^进行中\s*5$/ })).toBeTruthy();

    for (const id of ids) {
      await waitFor(() => held.runs.has(id), `start of ${id}`);
      await act(async () => held.runs.get(id)!.finish({ output: `/out/${id}.png` }));
    }
    await act(() => waitFor(() => queue.getActive().length === 0, "all done"));
    expect(screen.getByText("暂无进行中的任务")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: /^历史\s*5$/ }));
    expect(screen.getByText("批量提交 · 5 份 · 图片压缩")).toBeTruthy();
    expect(document.querySelectorAll(".qb-task-group")).toHaveLength(1);
  });

  test("history rows: buttons by status and output, search, retry and the detail", async () => {
    const { queue, db } = await probedQueue(host);
    await insertTasks(db, [
      finished("merged", { output: "/out/merged.pdf", finishedAt: 5_000 }),
      finished("split", { kind: "pdf.split", title: "PDF 拆分 · split", output: "/out/split" }),
      finished("broken", { status: "failed", error: "写入失败：磁盘已满", finishedAt: 4_000 }),
    ]);
    const held = heldRunner();
    queue.registerRunner("pdf.merge", held.runner);
    await queue.init();
    const { d, calls } = deps(queue);
    render(<TaskListView onBack={() => {}} deps={d} initialTaskId="broken" />);

    // A finished task opens under 历史, selected, its details beside.
    expect(screen.getByRole("tab", { name: /^历史\s*3$/ }).getAttribute("aria-selected")).toBe(
      "true",
    );
    const detail = screen.getByRole("complementary", { name: "任务详情" });
    expect(within(detail).getByText("没成 · PDF 合并")).toBeTruthy();
    expect(buttons(detail.querySelector(".qb-task-detail-actions")!)).toEqual(["重试", "删除"]);

    expect(buttons(rowOf("PDF 合并 · merged"))).toEqual(["打开输出文件", "打开所在目录", "删除"]);
    expect(buttons(rowOf("PDF 拆分 · split"))).toEqual(["打开输出目录", "删除"]);
    expect(buttons(rowOf("PDF 合并 · broken"))).toEqual(["重试", "删除"]);
    fireEvent.click(within(rowOf("PDF 合并 · merged")).getByText("打开所在目录"));
    fireEvent.click(within(rowOf("PDF 拆分 · split")).getByText("打开输出目录"));
    expect(calls).toEqual(["reveal /out/merged.pdf", "open /out/split"]);

    const search = screen.getByPlaceholderText("搜索任务、文件名或错误…");
    fireEvent.change(search, { target: { value: "磁盘" } });
    expect(within(list()).getByText("写入失败：磁盘已满")).toBeTruthy();
    expect(within(list()).queryByText("PDF 合并 · merged")).toBeNull();
    fireEvent.change(search, { target: { value: "量子" } });
    expect(screen.getByText("没有匹配的任务")).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });

    fireEvent.click(within(rowOf("PDF 合并 · broken")).getByText("重试"));
    await act(() => waitFor(() => held.started.includes("broken"), "the retried run"));
    expect(screen.getByRole("tab", { name: /^进行中\s*1$/ })).toBeTruthy();
    expect(within(detail).getByText(/^办着 · PDF 合并/)).toBeTruthy();
    expect(buttons(detail.querySelector(".qb-task-detail-actions")!)).toEqual(["取消任务"]);
    await act(async () => held.runs.get("broken")!.finish({ output: "/out/broken.pdf" }));
    await act(() => waitFor(() => queue.getTask("broken")?.status === "done", "retried done"));
  });

  test("empty states", async () => {
    const { queue } = await probedQueue(host);
    await queue.init();
    render(<TaskListView onBack={() => {}} deps={deps(queue).d} />);
    expect(screen.getByText("暂无进行中的任务")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "历史" }));
    expect(screen.getByText("还没有任务历史")).toBeTruthy();
    expect(screen.queryByPlaceholderText("搜索任务、文件名或错误…")).toBeNull();
    expect(screen.getByText("选择一个任务查看详情")).toBeTruthy();
  });
});
