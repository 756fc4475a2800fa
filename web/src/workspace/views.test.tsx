// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { settingsStore } from "../settings";
import type { WorkspaceOps } from "./ops";
import { PlaceholderPage } from "./PlaceholderPage";
import { Sidebar } from "./Sidebar";
import { UPCOMING_OPEN_KEY } from "./sidebar-groups";

const LINUX = "Linux x86_64";

afterEach(cleanup);

describe("PlaceholderPage", () => {
  test.each([
    // id, platform, heading, body
    [
      "word-to-pdf",
      LINUX,
      "当前系统暂不支持",
      "「Word 转 PDF」目前仅 Windows 可用。如需当前系统支持，欢迎通过下方告诉我们。",
    ],
    [
      "file-dedupe",
      LINUX,
      "即将上线",
      "「重复文件清理」正在开发中，后续版本将提供本地、离线能力。",
    ],
    [
      "ai-translate",
      LINUX,
      "即将上线",
      "「本地翻译」正在开发中，后续版本将提供本地、离线能力。 AI 能力将默认在本机运行，不上传办公文档。",
    ],
    [
      "ai-hub",
      LINUX,
      "即将上线",
      "「AI 工作台」正在开发中，后续版本将提供本地、离线能力。 AI 能力将默认在本机运行，不上传办公文档。",
    ],
    // Where the system supports it, the page never says it does not.
    [
      "word-to-pdf",
      "Win32",
      "即将上线",
      "「Word 转 PDF」正在开发中，后续版本将提供本地、离线能力。",
    ],
  ])("%s on %s: %s", (id, platform, heading, body) => {
    render(<PlaceholderPage id={id} onBack={() => {}} platform={platform} />);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(heading);
    expect(screen.getByText(body, { normalizer: (s) => s })).toBeTruthy();
    const unsupported = heading === "当前系统暂不支持";
    expect(screen.queryByRole("button", { name: "用户反馈" }) !== null).toBe(unsupported);
    expect(screen.queryByRole("button", { name: "访问官网" }) !== null).toBe(unsupported);
    expect(screen.queryByText("可在设置 → 用户反馈 中告诉我们你的使用场景") !== null).toBe(
      !unsupported,
    );
  });

  test("an unknown id says so and goes back", () => {
    const onBack = vi.fn();
    render(<PlaceholderPage id="no-such-tool" onBack={onBack} platform={LINUX} />);
    expect(screen.getByText("未知功能")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "返回" }));
    expect(onBack).toHaveBeenCalledOnce();
  });
});

function fakeOps(): WorkspaceOps {
  const op = () => vi.fn();
  return {
    openTool: op(),
    openTaskRedo: op(),
    openTextTools: op(),
    openPlaceholder: op(),
    openWorkflows: op(),
    openWorkflow: op(),
    openWorkflowDefinition: op(),
    openDroppedRoute: op(),
    openImageCompressHandoff: op(),
    openTasks: op(),
    openRecents: op(),
    openSettings: op(),
    openPreviewPage: op(),
    back: op(),
  };
}

describe("Sidebar", () => {
  beforeEach(() => localStorage.clear());

  const upcomingItems = () =>
    screen.queryAllByRole("button").filter((b) => b.classList.contains("is-muted"));

  test.each([
    // platform, stored choice, view, shown open
    [LINUX, null, "home", false], // eight entries
    ["Win32", null, "home", true], // five entries
    [LINUX, "true", "home", true],
    ["Win32", "false", "home", false],
    [LINUX, "false", "placeholder", true],
  ])("on %s with %j in %s: open %s", (platform, stored, view, open) => {
    if (stored) localStorage.setItem(UPCOMING_OPEN_KEY, stored);
    render(<Sidebar view={view} ops={fakeOps()} platform={platform} />);
    const toggle = screen.getByRole("button", { name: /规划中/ });
    expect(toggle.getAttribute("aria-expanded")).toBe(String(open));
    expect(upcomingItems().length > 0).toBe(open);
  });

  test("the group shows its count and remembers a toggle", () => {
    render(<Sidebar view="home" ops={fakeOps()} platform={LINUX} />);
    const toggle = screen.getByRole("button", { name: /规划中/ });
    expect(toggle.textContent).toBe("规划中8");
    fireEvent.click(toggle);
    expect(localStorage.getItem(UPCOMING_OPEN_KEY)).toBe("true");
    expect(upcomingItems()).toHaveLength(8);
    cleanup();
    render(<Sidebar view="home" ops={fakeOps()} platform={LINUX} />);
    expect(upcomingItems()).toHaveLength(8);
    fireEvent.click(screen.getByRole("button", { name: /规划中/ }));
    expect(localStorage.getItem(UPCOMING_OPEN_KEY)).toBe("false");
    expect(upcomingItems()).toHaveLength(0);
  });

  test("views, tools and entries call their operations", () => {
    const ops = fakeOps();
    render(<Sidebar view="placeholder" placeholderId="ppt-to-pdf" ops={ops} platform={LINUX} />);
    fireEvent.click(screen.getByTitle("常用工具与处理过的文件"));
    fireEvent.click(screen.getByTitle("全部任务与处理结果"));
    fireEvent.click(screen.getByTitle("多步处理，一条线走完"));
    fireEvent.click(screen.getByRole("button", { name: "工作台" }));
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("button", { name: "PDF 合并" }));
    const ppt = screen.getByRole("button", { name: "PPT 转 PDF" });
    expect(ppt.getAttribute("aria-current")).toBe("page");
    fireEvent.click(ppt);
    expect(ops.openRecents).toHaveBeenCalledOnce();
    expect(ops.openTasks).toHaveBeenCalledOnce();
    expect(ops.openWorkflows).toHaveBeenCalledOnce();
    expect(ops.back).toHaveBeenCalledOnce();
    expect(ops.openSettings).toHaveBeenCalledOnce();
    expect(ops.openTool).toHaveBeenCalledWith("pdf-merge");
    expect(ops.openPlaceholder).toHaveBeenCalledWith("ppt-to-pdf");
  });

  test("the shortcut hint follows the settings, with Ctrl off macOS", () => {
    render(<Sidebar view="home" ops={fakeOps()} platform={LINUX} />);
    expect(screen.getByText("Ctrl K")).toBeTruthy();
    act(() => void settingsStore.setPath("behavior.searchShortcut", false).catch(() => {}));
    expect(screen.queryByText("Ctrl K")).toBeNull();
    act(() => void settingsStore.setPath("behavior.searchShortcut", true).catch(() => {}));
    cleanup();
    render(<Sidebar view="home" ops={fakeOps()} platform="MacIntel" />);
    expect(screen.getByText("⌘ K")).toBeTruthy();
    expect(screen.getByText("Quillbox · 本地办公")).toBeTruthy();
  });
});
