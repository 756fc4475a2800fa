// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { markTourDone } from "../onboarding/tour-flags";
import { settingsStore } from "../settings";
import type { TaskRecord } from "../tasks";
import { takePendingRedo } from "../tasks";
import type { DragDropEvent } from "../shell-api/window";
import { currentViewStore, isToolViewShown } from "./current-view";
import { deliverOutsidePaths } from "./delivery";
import { takePendingDrop, takePendingText, takePendingToolHandoff } from "./handoffs";
import {
  requestNavigateHome,
  requestOpenDroppedFiles,
  requestOpenSettings,
  requestOpenTool,
} from "./navigation";
import {
  createWorkspaceOps,
  nextState,
  type WorkspaceDeps,
  type WorkspaceState,
  WorkspaceWith,
} from "./Workspace";

// A tool page's first load fetches its module; on a busy machine that takes seconds.
const PAGE_LOAD = { timeout: 15_000 };

function harness(platform = "Linux x86_64") {
  const used: string[] = [];
  let state: WorkspaceState = { view: "home", handoffs: {} };
  const deps: WorkspaceDeps = {
    platform,
    recordToolUse: (id) => used.push(id),
    converterInstalled: async () => false,
    onDragDropEvent: async () => () => {},
  };
  const ops = createWorkspaceOps((next) => (state = nextState(state, next)), deps);
  return { ops, used, state: () => state };
}

describe("workspace operations", () => {
  it("opens a tool that cannot open here as its placeholder, recording nothing", () => {
    const h = harness();
    h.ops.openTool("word-to-pdf");
    expect(h.state()).toMatchObject({ view: "placeholder", placeholderId: "word-to-pdf" });
    h.ops.openTool("file-dedupe");
    expect(h.state()).toMatchObject({ view: "placeholder", placeholderId: "file-dedupe" });
    expect(h.used).toEqual([]);
  });

  it("opens a tool's view, clears the placeholder and records one use", () => {
    const h = harness();
    h.ops.openPlaceholder("ai-hub");
    h.ops.openTool("pdf-merge");
    expect(h.state()).toEqual({ view: "pdf.merge", handoffs: {} });
    expect(h.used).toEqual(["pdf-merge"]);
    // The bundle is a tab of the PDF page; on Windows the office tools open too.
    h.ops.openTool("pdf-bundle");
    expect(h.state().view).toBe("pdf");
    const win = harness("Win32");
    win.ops.openTool("word-to-pdf");
    expect(win.state().view).toBe("office.word");
  });

  it("hands dropped files to the tool's page or to the view that holds them", () => {
    const h = harness();
    h.ops.openDroppedRoute({ mode: "direct", toolId: "pdf-compress", paths: ["/d/a.pdf"] });
    expect(h.state().view).toBe("pdf.compress");
    expect(takePendingDrop("pdf-compress")).toEqual({
      toolId: "pdf-compress",
      paths: ["/d/a.pdf"],
    });

    h.ops.openDroppedRoute({ mode: "direct", toolId: "file-rename", paths: ["/d/x"] });
    expect(h.state().view).toBe("file.rename");
    expect(takePendingToolHandoff("file-rename")?.filePaths).toEqual(["/d/x"]);
    expect(takePendingDrop("file-rename")).toBeUndefined();

    h.ops.openDroppedRoute({ mode: "direct", toolId: "image-ocr", paths: ["/d/a.png"] });
    expect(h.state()).toEqual({ view: "ocr", handoffs: { ocr: ["/d/a.png"] } });
    // Leaving the view drops what it held.
    h.ops.back();
    expect(h.state()).toEqual({ view: "home", handoffs: {} });

    h.ops.openDroppedRoute({ mode: "choose", candidates: [], paths: ["/d/a.pdf"] });
    expect(h.state().view).toBe("home");
    expect(h.used).toEqual(["pdf-compress", "file-rename", "image-ocr"]);
  });

  it("opens the text tools with a non-blank text and a redo with its tool", () => {
    const h = harness();
    h.ops.openTextTools("invoice", "  ");
    expect(h.state().view).toBe("text.invoice");
    expect(takePendingText()).toBeUndefined();
    h.ops.openTextTools("clean", "发票号码 123");
    expect(h.state().view).toBe("text.clean");
    expect(takePendingText()).toEqual({ text: "发票号码 123", tool: "clean" });

    const task = {
      id: "t1",
      kind: "image.compress",
      status: "done",
      inputs: ["/d/a.png"],
      params: { level: "strong" },
    } as unknown as TaskRecord;
    h.ops.openTaskRedo(task);
    expect(h.state().view).toBe("image.compress");
    expect(takePendingRedo("image-compress")?.filePaths).toEqual(["/d/a.png"]);
    expect(h.used).toEqual(["text-invoice", "text-clean", "image-compress"]);

    // An Office conversion opens the tool it came from, named in its parameters.
    const office = {
      ...task,
      kind: "office.toPdf",
      inputs: ["/d/s.pptx"],
      params: { officeToolId: "ppt-to-pdf" },
    } as unknown as TaskRecord;
    h.ops.openTaskRedo(office);
    expect(h.state()).toMatchObject({ view: "placeholder", placeholderId: "ppt-to-pdf" });
    const win = harness("Win32");
    win.ops.openTaskRedo(office);
    expect(win.state().view).toBe("office.ppt");
    expect(takePendingRedo("ppt-to-pdf")?.filePaths).toEqual(["/d/s.pptx"]);
  });

  it.each([
    ["home", false],
    ["settings", false],
    ["easter-egg", false],
    ["doc.markdown", false],
    ["tasks", false],
    ["recents", false],
    ["workflows", false],
    ["placeholder", true],
    ["pdf", true],
    ["pdf.merge", true],
    ["doc.toMarkdown", true],
  ])("counts %s as a tool view: %s", (view, shown) => {
    expect(isToolViewShown(view)).toBe(shown);
  });
});

describe("workspace", () => {
  // The home tour would cover the page these cases click on.
  beforeEach(() => markTourDone("home"));
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  function mount(platform = "Linux x86_64") {
    const used: string[] = [];
    const drag: { emit: (e: DragDropEvent) => void } = { emit: () => {} };
    const deps: WorkspaceDeps = {
      platform,
      recordToolUse: (id) => used.push(id),
      converterInstalled: async () => false,
      onDragDropEvent: async (handler) => {
        drag.emit = handler;
        return () => {
          drag.emit = () => {};
        };
      },
    };
    render(<WorkspaceWith deps={deps} />);
    return { used, drag };
  }

  it("follows navigation requests and publishes the current view", async () => {
    const { used } = mount();
    expect(currentViewStore.get()).toEqual({ view: "home", toolViewShown: false });
    act(() => requestOpenTool("excel-merge"));
    expect(currentViewStore.get()).toEqual({ view: "excel.merge", toolViewShown: true });
    expect(await screen.findByRole("heading", { name: "Excel 合并" }, PAGE_LOAD)).toBeTruthy();
    // The global search shortcut's request goes home from a tool page too.
    act(() => void window.dispatchEvent(new Event("quillbox:focus-home-search")));
    expect(currentViewStore.get().view).toBe("home");
    act(() => requestOpenTool("excel-merge"));
    act(() => requestNavigateHome());
    expect(currentViewStore.get().view).toBe("home");
    act(() => requestOpenDroppedFiles("excel-split", ["/d/a.xlsx"]));
    expect(currentViewStore.get().view).toBe("excel.split");
    // The tool's page takes the files.
    expect(await screen.findByText("a.xlsx", {}, PAGE_LOAD)).toBeTruthy();
    expect(takePendingDrop("excel-split")).toBeUndefined();
    // Recognition holds its files in the workspace; its page still gets them.
    act(() => requestOpenDroppedFiles("image-ocr", ["/d/scan.png"]));
    expect(await screen.findByText("scan.png", {}, PAGE_LOAD)).toBeTruthy();
    // Batch rename gets its files as a rename hand-over (its page's own tests take it from there).
    await act(async () => deliverOutsidePaths(["/d/notes.txt"]));
    expect(currentViewStore.get().view).toBe("file.rename");
    expect(await screen.findByRole("heading", { name: "批量重命名" }, PAGE_LOAD)).toBeTruthy();
    expect(used).toEqual(["excel-merge", "excel-merge", "excel-split", "image-ocr", "file-rename"]);
  });

  it("offers the tools for outside files and opens the chosen one with all paths", async () => {
    mount();
    act(() => requestOpenTool("image-format"));
    await act(async () => deliverOutsidePaths(["/d/a.pdf", "/d/b.pdf"]));
    expect(currentViewStore.get().view).toBe("home");
    const dialog = screen.getByRole("dialog", { name: "想让我怎么处理这些文件？" });
    const options = [...dialog.querySelectorAll(".qb-chooser-option")].map((b) => b.textContent);
    expect(options[0]).toBe("压缩体积");
    expect(options.at(-1)).toBe("转 Markdown · 要先装一下");
    fireEvent.click(screen.getByRole("button", { name: "合并文档" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(currentViewStore.get().view).toBe("pdf.merge");
    expect(await screen.findByText("a.pdf", {}, PAGE_LOAD)).toBeTruthy();
    expect(screen.getByText("b.pdf")).toBeTruthy();
  });

  it("closes the chooser with 取消 and by a click outside", async () => {
    mount();
    await act(async () => deliverOutsidePaths(["/d/c.png"]));
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => deliverOutsidePaths(["/d/d.png"]));
    const backdrop = document.querySelector(".qb-dialog-backdrop")!;
    fireEvent.pointerDown(backdrop);
    fireEvent.click(backdrop);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(currentViewStore.get().view).toBe("home");
  });

  it("shows the drop card on home and routes a drop", async () => {
    const { drag } = mount();
    await act(async () => {});
    act(() => drag.emit({ type: "enter", paths: ["/d/a.xlsx"], position: { x: 0, y: 0 } }));
    expect(screen.getByText("把文件拖进来吧")).toBeTruthy();
    expect(document.querySelector(".qb-drop-overlay.is-shown")).not.toBeNull();
    // Over the card (physical pixels at ratio 2), and still over it just outside.
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(2);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      left: 100,
      top: 100,
      right: 300,
      bottom: 200,
    } as DOMRect);
    act(() => drag.emit({ type: "over", position: { x: 210, y: 300 } }));
    expect(screen.getByText("把文件拖进来吧")).toBeTruthy();
    act(() => drag.emit({ type: "over", position: { x: 212, y: 300 } }));
    expect(screen.getByText("放这就对了，松手！")).toBeTruthy();
    expect(screen.getByText("接下来的事交给我来办")).toBeTruthy();
    act(() => drag.emit({ type: "over", position: { x: 160, y: 300 } }));
    expect(screen.getByText("放这就对了，松手！")).toBeTruthy();
    act(() => drag.emit({ type: "over", position: { x: 150, y: 300 } }));
    expect(screen.getByText("我会帮你挑出最合适的工具")).toBeTruthy();
    act(() => drag.emit({ type: "leave" }));
    expect(document.querySelector(".qb-drop-overlay.is-shown")).toBeNull();
    act(() =>
      drag.emit({ type: "drop", paths: ["/d/a.xlsx", "/d/b.xlsx"], position: { x: 0, y: 0 } }),
    );
    expect(screen.getByRole("button", { name: "合并" })).toBeTruthy();
    // Away from home the window's drops are left to the page.
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    act(() => requestOpenTool("excel-to-csv"));
    act(() => drag.emit({ type: "drop", paths: ["/d/a.md"], position: { x: 0, y: 0 } }));
    expect(currentViewStore.get().view).toBe("excel.toCsv");
  });

  it("leaves an AI placeholder for home when the AI modules are hidden", async () => {
    const setAi = (on: boolean) =>
      act(() => settingsStore.setPath("behavior.showAiModules", on).catch(() => {}));
    await setAi(true);
    mount();
    act(() => requestOpenTool("ai-translate"));
    expect(currentViewStore.get().view).toBe("placeholder");
    await setAi(false);
    expect(currentViewStore.get().view).toBe("home");
    // Other placeholders stay.
    act(() => requestOpenTool("file-dedupe"));
    await setAi(true);
    await setAi(false);
    expect(currentViewStore.get().view).toBe("placeholder");
  });

  it("six quick clicks on the version line open the preview page, whose switch shows the AI modules", async () => {
    await act(() => settingsStore.setPath("behavior.showAiModules", false).catch(() => {}));
    mount();
    act(() => requestOpenSettings());
    const version = await screen.findByTitle("连点 6 次有惊喜");
    for (let i = 0; i < 5; i++) fireEvent.click(version);
    expect(currentViewStore.get().view).toBe("settings");
    fireEvent.click(version);
    expect(currentViewStore.get().view).toBe("easter-egg");
    expect(screen.getByRole("heading", { name: "你找到了隐藏入口" })).toBeTruthy();
    expect(screen.getByText("未开启")).toBeTruthy();
    expect(screen.getByText(/^「.{1,20}」$/)).toBeTruthy();
    await act(async () =>
      fireEvent.click(screen.getByRole("switch", { name: "显示 AI 规划模块" })),
    );
    expect(settingsStore.get().behavior.showAiModules).toBe(true);
    expect(await screen.findByText("已开启")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(currentViewStore.get().view).toBe("settings");
    await act(() => settingsStore.setPath("behavior.showAiModules", false).catch(() => {}));
  });
});
