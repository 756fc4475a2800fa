// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";

import { DialogFrame } from "../../kit/dialog";
import { settingsStore } from "../../settings";
import type { WorkspaceOps } from "../ops";
import { Home } from "./Home";
import { FOCUS_HOME_SEARCH_EVENT, useHomeSearchShortcut } from "./search-shortcut";

function fakeOps() {
  return {
    openTool: vi.fn(),
    openWorkflow: vi.fn(),
  } as unknown as WorkspaceOps & {
    openTool: ReturnType<typeof vi.fn>;
    openWorkflow: ReturnType<typeof vi.fn>;
  };
}

function renderHome(platform = "Linux x86_64") {
  const ops = fakeOps();
  render(<Home ops={ops} platform={platform} />);
  const input = screen.getByPlaceholderText("搜索工具或航线…") as HTMLInputElement;
  return { ops, input };
}

// The store applies a change in memory first; this page has no database to persist it to.
const setSetting = (path: string, value: unknown) =>
  act(() => void settingsStore.setPath(path, value).catch(() => {}));

afterEach(() => {
  cleanup();
  setSetting("behavior.showAiModules", false);
  setSetting("behavior.searchShortcut", true);
  setSetting("behavior.searchShortcutKey", "k");
});

describe("Home", () => {
  test("focuses the search box on entry and shows the privacy line without a query", () => {
    const { input } = renderHome();
    expect(document.activeElement).toBe(input);
    expect(screen.getByText(/文件在你电脑上处理，不会上传到任何服务器 · 断网也能用/)).toBeTruthy();
    fireEvent.change(input, { target: { value: "pdf" } });
    expect(screen.queryByText(/断网也能用/)).toBeNull();
  });

  test("a query without a match offers feedback and recommended tools", () => {
    const { input } = renderHome();
    fireEvent.change(input, { target: { value: "  量子 " } });
    expect(screen.getByText("未找到匹配「量子」的工具或航线")).toBeTruthy();
    expect(screen.getByText("没找到「量子」？告诉我们你需要什么")).toBeTruthy();
    expect(screen.getByText(/砚帆还在成长，难免有很多不足。/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "填写反馈问卷" })).toBeTruthy();
    expect(screen.getByText("砚帆用户反馈 · 帮助我们改进 · 约 2 分钟")).toBeTruthy();
    expect(screen.getByText("推荐功能")).toBeTruthy();
    const cards = document.querySelectorAll("[data-tool-id]");
    expect([...cards].map((c) => c.getAttribute("data-tool-id"))).toEqual([
      "pdf-merge",
      "image-ocr",
      "pdf-extract",
      "markdown-doc",
    ]);
  });

  test("results are counted and grouped, not-openable tools marked", () => {
    const { input } = renderHome();
    fireEvent.change(input, { target: { value: "Excel" } });
    expect(screen.getByText("搜索结果（4）")).toBeTruthy();
    expect(screen.getByText("当前系统暂不支持")).toBeTruthy();
  });

  test("Enter opens the first openable match; Escape clears the query", () => {
    const { ops, input } = renderHome();
    fireEvent.change(input, { target: { value: "excel" } });
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    expect(ops.openTool).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(ops.openTool).toHaveBeenCalledWith("excel-to-csv");
    const outer = vi.fn();
    window.addEventListener("keydown", outer);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(input.value).toBe("");
    expect(outer).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Escape" });
    expect(outer).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", outer);
  });

  test("Ctrl with a digit opens the n-th openable tool of the current result", () => {
    const { ops, input } = renderHome();
    fireEvent.keyDown(window, { key: "2", code: "Digit2", ctrlKey: true });
    expect(ops.openTool).toHaveBeenLastCalledWith("pdf-compress");
    fireEvent.change(input, { target: { value: "excel" } });
    fireEvent.keyDown(window, { key: "3", code: "Digit3", ctrlKey: true });
    expect(ops.openTool).toHaveBeenLastCalledWith("excel-split");
    fireEvent.keyDown(window, { key: "4", code: "Digit4", ctrlKey: true });
    fireEvent.keyDown(window, { key: "1", code: "Digit1", ctrlKey: true, altKey: true });
    fireEvent.keyDown(window, { key: "1", code: "Digit1", metaKey: true });
    expect(ops.openTool).toHaveBeenCalledTimes(2);
    // The page behind an open dialog (the tool chooser) takes no shortcut.
    render(
      <DialogFrame open onClose={() => {}}>
        <p>想让我怎么处理这些文件？</p>
      </DialogFrame>,
    );
    fireEvent.keyDown(window, { key: "1", code: "Digit1", ctrlKey: true });
    expect(ops.openTool).toHaveBeenCalledTimes(2);
  });

  test("collapsed tools show the first category and the link to the rest", () => {
    renderHome();
    const more = screen.getByRole("button", { name: "展开其余 18 个" });
    expect(screen.queryByText("规划中")).toBeNull();
    expect(screen.queryByText("文本整理")).toBeNull();
    fireEvent.click(more);
    expect(screen.getByText("规划中")).toBeTruthy();
    expect(screen.getByText("文本整理")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "收起" }));
    expect(screen.queryByText("文本整理")).toBeNull();
  });

  test("the focus event focuses and selects the search text", () => {
    const { input } = renderHome();
    fireEvent.change(input, { target: { value: "pdf" } });
    input.blur();
    window.dispatchEvent(new Event(FOCUS_HOME_SEARCH_EVENT));
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 3]);
  });
});

test("AI tools are found only while AI modules are shown", () => {
  const { input } = renderHome();
  fireEvent.change(input, { target: { value: "翻译" } });
  expect(screen.getByText("未找到匹配「翻译」的工具或航线")).toBeTruthy();
  setSetting("behavior.showAiModules", true);
  expect(screen.getByText("搜索结果（1）")).toBeTruthy();
  expect(screen.getByText("本地翻译")).toBeTruthy();
});

describe("search shortcut", () => {
  // The smallest workspace: a tool view with a text field, or home.
  function MiniWorkspace() {
    const [view, setView] = useState("tool");
    useHomeSearchShortcut(() => setView("home"));
    return view === "home" ? (
      <Home ops={fakeOps()} platform="Linux x86_64" />
    ) : (
      <input aria-label="tool field" autoFocus />
    );
  }
  const searchBox = () =>
    screen.queryByPlaceholderText("搜索工具或航线…") as HTMLInputElement | null;

  test.each([
    // settings, key press, goes home
    [{}, { key: "k", ctrlKey: true }, true],
    [{}, { key: "K", ctrlKey: true, shiftKey: true }, true],
    [{}, { key: "k", ctrlKey: true, altKey: true }, false],
    [{}, { key: "k", metaKey: true }, false],
    [{}, { key: "j", ctrlKey: true }, false],
    [{ "behavior.searchShortcutKey": "j" }, { key: "j", ctrlKey: true }, true],
    [{ "behavior.searchShortcut": false }, { key: "k", ctrlKey: true }, false],
  ])("with %j, %j goes home: %s", (settings, press, expected) => {
    for (const [path, value] of Object.entries(settings)) setSetting(path, value);
    render(<MiniWorkspace />);
    fireEvent.keyDown(screen.getByLabelText("tool field"), press);
    expect(searchBox() !== null).toBe(expected);
    if (expected) expect(document.activeElement).toBe(searchBox());
  });

  test("on home it selects the query; the focus event alone also goes home", () => {
    const { unmount } = render(<MiniWorkspace />);
    act(() => window.dispatchEvent(new Event(FOCUS_HOME_SEARCH_EVENT)));
    const input = searchBox()!;
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "excel" } });
    input.blur();
    fireEvent.keyDown(document.body, { key: "k", ctrlKey: true });
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 5]);
    unmount();
  });
});
