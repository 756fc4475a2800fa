// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { DialogFrame } from "./DialogFrame";
import { SegmentedChoice } from "./SegmentedChoice";

afterEach(cleanup);

const backdrop = () => document.querySelector(".qb-dialog-backdrop")!;

const clickBackdrop = () => {
  fireEvent.pointerDown(backdrop());
  fireEvent.click(backdrop());
};

describe("DialogFrame", () => {
  it("shows its title and content only while open", () => {
    const { rerender } = render(
      <DialogFrame open={false} title="导出">
        <p>内容</p>
      </DialogFrame>,
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    rerender(
      <DialogFrame open title="导出">
        <p>内容</p>
      </DialogFrame>,
    );
    const dialog = screen.getByRole("dialog", { name: "导出" });
    expect(dialog.textContent).toContain("内容");
  });

  it("closes on Escape and on a backdrop click when it has a close handler", () => {
    const onClose = vi.fn();
    render(
      <DialogFrame open onClose={onClose}>
        <button>确定</button>
      </DialogFrame>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    clickBackdrop();
    expect(onClose).toHaveBeenCalledTimes(2);
    // Clicks inside the panel, or a press that began in it, do not close it.
    fireEvent.click(screen.getByText("确定"));
    fireEvent.pointerDown(screen.getByText("确定"));
    fireEvent.click(backdrop());
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("stays open on Escape and backdrop clicks without a close handler", () => {
    const pageEscape = vi.fn();
    window.addEventListener("keydown", pageEscape);
    render(
      <DialogFrame open>
        <p>必须选择</p>
      </DialogFrame>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    clickBackdrop();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(pageEscape).not.toHaveBeenCalled();
    window.removeEventListener("keydown", pageEscape);
  });

  it("leaves the focus with content that took it, and gives it back on close", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const { rerender } = render(
      <DialogFrame open onClose={() => {}}>
        <input aria-label="名称" autoFocus />
      </DialogFrame>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("名称"));
    rerender(
      <DialogFrame open={false} onClose={() => {}}>
        <input aria-label="名称" autoFocus />
      </DialogFrame>,
    );
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("keeps the page's Escape handlers from seeing the key, and only the top frame closes", () => {
    const pageEscape = vi.fn();
    window.addEventListener("keydown", pageEscape);
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <DialogFrame open onClose={outer}>
          外层
        </DialogFrame>
        <DialogFrame open onClose={inner}>
          内层
        </DialogFrame>
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect([outer.mock.calls.length, inner.mock.calls.length]).toEqual([0, 1]);
    expect(pageEscape).not.toHaveBeenCalled();
    window.removeEventListener("keydown", pageEscape);
  });
});

describe("SegmentedChoice", () => {
  const options = [
    { value: "a", label: "标准" },
    { value: "b", label: "较强", title: "更小的文件" },
    { value: "c", label: "极限", disabled: true },
  ];

  function Harness({ onChange }: { onChange: (v: string) => void }) {
    const [value, setValue] = useState("a");
    return (
      <SegmentedChoice
        options={options}
        value={value}
        ariaLabel="压缩强度"
        onChange={(v) => {
          onChange(v);
          setValue(v);
        }}
      />
    );
  }

  const checked = () =>
    screen
      .getAllByRole("radio")
      .filter((r) => r.getAttribute("aria-checked") === "true")
      .map((r) => r.textContent);

  it("is a labelled radio group whose selection follows clicks and arrow keys, skipping disabled options", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    expect(screen.getByRole("radiogroup", { name: "压缩强度" })).toBeTruthy();
    expect(checked()).toEqual(["标准"]);
    expect(screen.getByRole("radio", { name: "较强" }).title).toBe("更小的文件");

    fireEvent.click(screen.getByRole("radio", { name: "较强" }));
    expect(checked()).toEqual(["较强"]);

    fireEvent.click(screen.getByRole("radio", { name: "极限" }));
    expect(checked()).toEqual(["较强"]);

    // From the second option, right wraps past the disabled third back to the first.
    fireEvent.keyDown(screen.getByRole("radiogroup"), { key: "ArrowRight" });
    expect(checked()).toEqual(["标准"]);
    fireEvent.keyDown(screen.getByRole("radiogroup"), { key: "ArrowLeft" });
    expect(checked()).toEqual(["较强"]);
    expect(onChange.mock.calls.map((c) => c[0])).toEqual(["b", "a", "b"]);
  });

  it("re-measures its highlight when the group is resized", () => {
    const callbacks: ResizeObserverCallback[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(cb: ResizeObserverCallback) {
          callbacks.push(cb);
        }
        observe() {}
        disconnect() {}
      },
    );
    const widths = { a: 40, b: 60 };
    const spy = vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.textContent === "较强" ? widths.b : widths.a;
    });
    try {
      render(<SegmentedChoice options={options} value="b" onChange={() => {}} ariaLabel="强度" />);
      const thumb = () => document.querySelector<HTMLElement>(".qb-segmented-thumb")!;
      expect(thumb().style.width).toBe("60px");
      widths.b = 90;
      act(() => callbacks[0]([], {} as ResizeObserver));
      expect(thumb().style.width).toBe("90px");
    } finally {
      spy.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
