// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { settingsStore } from "../../settings";
import { InspectorWorkspace } from "./InspectorWorkspace";
import { useInspectorOpen, useInspectorShortcut } from "./inspector-state";

function Page({ toolKey, title = "设置" }: { toolKey: string; title?: string }) {
  const [open, setOpen] = useInspectorOpen(toolKey);
  useInspectorShortcut(() => setOpen((o) => !o));
  return (
    <InspectorWorkspace
      title={title}
      open={open}
      onOpenChange={setOpen}
      main={<p>主区</p>}
      inspector={<p>{toolKey} 的选项</p>}
    />
  );
}

const setSetting = (path: string, value: unknown) =>
  act(async () => {
    // Only the in-memory tree matters here; there is no database behind this window.
    await settingsStore.setPath(path, value).catch(() => {});
  });

const separator = (title = "设置") =>
  screen.getByRole("separator", { name: `调整${title}宽度（双击恢复默认）` });
const width = (el: HTMLElement) => Number(el.getAttribute("aria-valuenow"));

// jsdom has no pointer events: a mouse event with a pointer id stands in.
if (typeof window.PointerEvent === "undefined") {
  class PointerEventStandIn extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  vi.stubGlobal("PointerEvent", PointerEventStandIn);
}

beforeEach(async () => {
  localStorage.clear();
  await setSetting("behavior.inspectorPanelShortcut", true);
  await setSetting("behavior.inspectorPanelShortcutKey", "\\");
});
afterEach(cleanup);

describe("InspectorWorkspace width", () => {
  it("grows when dragged left and stays within 260..560, storing the width on release", () => {
    render(<Page toolKey="pdf-merge" />);
    const sep = separator();
    expect(width(sep)).toBe(320);
    expect(sep.title).toBe("拖拽调整宽度 · 双击恢复默认");

    const cases: [number, number][] = [
      [-100, 420], // 100 px to the left
      [500, 260], // far to the right
      [-1000, 560], // far to the left
    ];
    for (const [dx, expected] of cases) {
      fireEvent.pointerDown(sep, { button: 0, clientX: 1000, pointerId: 1 });
      fireEvent.pointerMove(sep, { clientX: 1000 + dx, pointerId: 1 });
      // Focused by the press, so the arrow keys go on from there.
      expect(document.activeElement).toBe(sep);
      expect(width(sep)).toBe(expected);
      fireEvent.pointerUp(sep, { clientX: 1000 + dx, pointerId: 1 });
      expect(localStorage.getItem("quillbox-inspector-width")).toBe(String(expected));
    }
    expect(screen.getByRole("complementary", { name: "设置" }).style.width).toBe("560px");
  });

  it("moves 16 px per arrow key, clamps, and Home returns to 320", () => {
    render(<Page toolKey="pdf-merge" />);
    const sep = separator();
    const press = (key: string) => fireEvent.keyDown(sep, { key });
    press("ArrowLeft");
    expect(width(sep)).toBe(336);
    press("ArrowRight");
    press("ArrowRight");
    expect(width(sep)).toBe(304);
    for (let i = 0; i < 5; i++) press("ArrowRight");
    expect(width(sep)).toBe(260);
    press("Home");
    expect(width(sep)).toBe(320);
  });

  it("reads a stored width clamped, and a double click resets the one width every tool shares", () => {
    localStorage.setItem("quillbox-inspector-width", "9999");
    render(
      <>
        <Page toolKey="pdf-merge" title="合并设置" />
        <Page toolKey="image-ocr" title="识别设置" />
      </>,
    );
    expect(width(separator("合并设置"))).toBe(560);
    fireEvent.keyDown(separator("识别设置"), { key: "ArrowRight" });
    expect(width(separator("合并设置"))).toBe(544);
    fireEvent.doubleClick(separator("合并设置"));
    expect([width(separator("合并设置")), width(separator("识别设置"))]).toEqual([320, 320]);
    expect(localStorage.getItem("quillbox-inspector-width")).toBe("320");
  });

  it.each([["abc"], [""], ["-5"]])("falls back or clamps a stored width of %j", (stored) => {
    localStorage.setItem("quillbox-inspector-width", stored);
    render(<Page toolKey="pdf-merge" />);
    expect(width(separator())).toBe(stored === "-5" ? 260 : 320);
  });
});

describe("InspectorWorkspace open state", () => {
  it("is open by default and remembered per tool key", () => {
    localStorage.setItem("quillbox-inspector-open:image-ocr", "false");
    const { unmount } = render(
      <>
        <Page toolKey="pdf-merge" title="合并设置" />
        <Page toolKey="image-ocr" title="识别设置" />
      </>,
    );
    expect(screen.getByText("pdf-merge 的选项")).toBeTruthy();
    expect(screen.queryByText("image-ocr 的选项")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "收起合并设置（Ctrl \\）" }));
    expect(localStorage.getItem("quillbox-inspector-open:pdf-merge")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "展开识别设置" }));
    expect(localStorage.getItem("quillbox-inspector-open:image-ocr")).toBe("true");
    unmount();

    render(<Page toolKey="pdf-merge" title="合并设置" />);
    expect(screen.getByRole("button", { name: "展开合并设置" })).toBeTruthy();
    expect(screen.queryByText("pdf-merge 的选项")).toBeNull();
  });

  it("toggles with Ctrl and the settings key only while the shortcut is switched on", async () => {
    render(<Page toolKey="pdf-merge" />);
    const isOpen = () => screen.queryByRole("complementary", { name: "设置" }) !== null;
    const press = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);

    press({ key: "\\", ctrlKey: true });
    expect(isOpen()).toBe(false);
    press({ key: "\\", ctrlKey: true, altKey: true });
    press({ key: "\\" });
    expect(isOpen()).toBe(false);
    press({ key: "\\", ctrlKey: true });
    expect(isOpen()).toBe(true);

    await setSetting("behavior.inspectorPanelShortcutKey", "i");
    press({ key: "\\", ctrlKey: true });
    expect(isOpen()).toBe(true);
    press({ key: "i", ctrlKey: true });
    expect(isOpen()).toBe(false);
    press({ key: "i", ctrlKey: true });

    await setSetting("behavior.inspectorPanelShortcut", false);
    // Switched off: no shortcut in the tooltip, and the keys do nothing.
    expect(screen.getByRole("button", { name: "收起设置" })).toBeTruthy();
    press({ key: "i", ctrlKey: true });
    expect(isOpen()).toBe(true);
  });
});
