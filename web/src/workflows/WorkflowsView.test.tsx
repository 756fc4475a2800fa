// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { markTourDone } from "../onboarding/tour-flags";
import { searchHome } from "../workspace/home/search";
import { routeWorkflows } from "../workspace/home/workflows";
import { BUILTIN_WORKFLOWS } from "./definitions";
import { filterWorkflows } from "./catalogue";
import { HomeRoutes } from "./HomeRoutes";
import { USER_ROUTES_KEY, userRoutesStore } from "./user-routes";
import { WorkflowsView } from "./WorkflowsView";

const cardTitles = () => screen.queryAllByRole("article").map((a) => a.getAttribute("aria-label"));

beforeEach(() => {
  for (const r of userRoutesStore.getSnapshot()) userRoutesStore.remove(r.id);
  // The workflows tour would cover the view these cases click on.
  markTourDone("routes");
});
afterEach(cleanup);

describe("finding workflows", () => {
  test("the role chip's label finds the role's workflows, at home and in the view", () => {
    const finance = ["finance-invoice", "scan-ocr-prep", "finance-watermark"];
    const home = searchHome("财务人", { showAiModules: false, workflows: routeWorkflows.get() });
    expect(home.workflows.map((w) => w.id)).toEqual(finance);
    expect(filterWorkflows(BUILTIN_WORKFLOWS, "财务人", "all").map((w) => w.id)).toEqual(finance);
    expect(filterWorkflows(BUILTIN_WORKFLOWS, "PDF", "devops").map((w) => w.id)).toEqual([
      "devops-report-merge",
    ]);
  });
});

describe("the 航线 view", () => {
  test("saving a copy lists it under 我的, counted, and it starts under its own id", () => {
    const ops = { back: vi.fn(), openWorkflow: vi.fn() };
    render(<WorkflowsView ops={ops} onBind={vi.fn()} />);
    expect(screen.getByText("把多步处理串成一条线 · 内置 19 条")).toBeTruthy();
    expect(cardTitles()).toHaveLength(19);

    const card = screen.getByRole("article", { name: "扫描件预处理" });
    expect(within(card).queryByText("绑到这个文件夹")).toBeNull();
    fireEvent.click(within(card).getByText("另存为我的"));
    const dialog = screen.getByRole("dialog", { name: "另存为我的航线" });
    expect(within(dialog).getByText(/名字、输出夹和压缩档位/)).toBeTruthy();
    const name = within(dialog).getByLabelText("名称") as HTMLInputElement;
    expect(name.value).toBe("扫描件预处理（我的）");
    expect(document.activeElement).toBe(name);
    const subdir = within(dialog).getByLabelText(
      "输出子目录（相对默认输出夹）",
    ) as HTMLInputElement;
    expect(subdir.value).toBe("扫描预处理");
    fireEvent.change(subdir, { target: { value: "周扫描" } });
    // Strong is this workflow's own level; the copy keeps what is chosen.
    expect(within(dialog).getByRole("radio", { name: "较强" }).getAttribute("aria-checked")).toBe(
      "true",
    );
    fireEvent.click(within(dialog).getByRole("radio", { name: "标准" }));
    fireEvent.click(within(dialog).getByText("保存"));

    expect(screen.getByText("把多步处理串成一条线 · 内置 19 条 · 我的 1")).toBeTruthy();
    expect(screen.getByRole("tab", { name: /我的/ }).getAttribute("aria-selected")).toBe("true");
    expect(cardTitles()).toEqual(["扫描件预处理（我的）"]);
    const [saved] = JSON.parse(localStorage.getItem(USER_ROUTES_KEY)!);
    expect(saved).toMatchObject({
      baseWorkflowId: "scan-ocr-prep",
      preset: { outputSubdir: "周扫描" },
      toolOverrides: { imageCompressLevel: "standard" },
    });
    fireEvent.click(screen.getByText("开始"));
    expect(ops.openWorkflow).toHaveBeenCalledWith(saved.id);

    fireEvent.click(screen.getByText("移除"));
    expect(screen.getByText("还没有我的航线")).toBeTruthy();
    fireEvent.click(screen.getByText("去推荐看看"));
    expect(cardTitles()).toHaveLength(19);
  });

  test("search, role chips and the empty texts", () => {
    render(<WorkflowsView ops={{ back: vi.fn(), openWorkflow: vi.fn() }} onBind={vi.fn()} />);
    fireEvent.click(screen.getByRole("button", { name: "开发人" }));
    expect(cardTitles()).toEqual(["截图清角标", "README 配图瘦身"]);
    fireEvent.change(screen.getByPlaceholderText("搜索航线名称或岗位…"), {
      target: { value: "发票" },
    });
    expect(screen.getByText("未找到与「发票」匹配的航线")).toBeTruthy();
    expect(screen.getByText("试试其它关键词或切换岗位筛选")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "全部" }));
    expect(cardTitles()).toEqual(["发票归档"]);
    // Binding is offered only where a workflow can run by itself.
    fireEvent.change(screen.getByPlaceholderText("搜索航线名称或岗位…"), {
      target: { value: "" },
    });
    const bindable = screen
      .getAllByText("绑到这个文件夹")
      .map((b) => b.closest("article")?.getAttribute("aria-label"));
    expect(bindable).toEqual([
      "文档合并",
      "PDF 瘦身",
      "办公发图",
      "清角标 · 智能版",
      "巡检报告合并",
      "README 配图瘦身",
    ]);
  });
});

test("home recommends the first three and leads to the rest", () => {
  const onStart = vi.fn();
  const onShowAll = vi.fn();
  render(<HomeRoutes onStart={onStart} onShowAll={onShowAll} onBind={vi.fn()} />);
  expect(screen.getByText("多步一条线")).toBeTruthy();
  expect(cardTitles()).toEqual(["发票归档", "文档合并", "电商上架"]);
  fireEvent.click(within(screen.getByRole("article", { name: "文档合并" })).getByText("开始"));
  expect(onStart).toHaveBeenCalledWith("admin-merge");
  fireEvent.click(screen.getByText("查看全部"));
  expect(onShowAll).toHaveBeenCalled();
});
