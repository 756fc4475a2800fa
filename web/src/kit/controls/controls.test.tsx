// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ColorPickerPanel, ColorPickerPopover } from "./ColorPickerPopover";
import { TEXT_COLOR_SWATCHES } from "./color";
import { PanelSwitch } from "./PanelSwitch";
import { PathPicker } from "./PathPicker";
import { ProgressBar } from "./ProgressBar";
import { Slider } from "./Slider";
import { ValidatedNumberInput } from "./ValidatedNumberInput";

afterEach(cleanup);

// jsdom has no pointer events; a mouse event with a pointer id carries what the slider reads.
if (!("PointerEvent" in window)) {
  class PointerEventShim extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  Object.assign(window, { PointerEvent: PointerEventShim });
}

function ControlledSlider(props: { initial: number; onChange?: (v: number) => void }) {
  const [value, setValue] = useState(props.initial);
  return (
    <Slider
      value={value}
      showValue
      ariaLabel="强度"
      onChange={(v) => {
        setValue(v);
        props.onChange?.(v);
      }}
    />
  );
}

describe("Slider", () => {
  it("moves by steps, pages and to its ends from the keyboard", () => {
    const seen: number[] = [];
    render(<ControlledSlider initial={0.1} onChange={(v) => seen.push(v)} />);
    const thumb = screen.getByRole("slider", { name: "强度" });
    for (const key of ["ArrowRight", "ArrowRight", "PageUp", "ArrowDown", "PageDown", "End"]) {
      fireEvent.keyDown(thumb, { key });
    }
    expect(seen).toEqual([0.15, 0.2, 0.45, 0.4, 0.15, 1]);
    expect(screen.getByText("100%")).toBeTruthy();
    fireEvent.keyDown(thumb, { key: "ArrowUp" });
    fireEvent.keyDown(thumb, { key: "Home" });
    expect(seen.slice(6)).toEqual([0]);
    expect(thumb.getAttribute("aria-valuenow")).toBe("0");
  });

  it("takes the left button on the track and follows the pointer", () => {
    const seen: number[] = [];
    const { container } = render(<ControlledSlider initial={0} onChange={(v) => seen.push(v)} />);
    const track = container.querySelector(".qb-slider__track") as HTMLElement;
    track.getBoundingClientRect = () => ({ left: 100, width: 200 }) as DOMRect;
    fireEvent.pointerDown(track, { button: 2, clientX: 200, pointerId: 1 });
    expect(seen).toEqual([]);
    fireEvent.pointerDown(track, { button: 0, clientX: 200, pointerId: 1 });
    fireEvent.pointerMove(track, { clientX: 251, pointerId: 1 });
    fireEvent.pointerUp(track, { clientX: 251, pointerId: 1 });
    fireEvent.pointerMove(track, { clientX: 300, pointerId: 1 });
    expect(seen).toEqual([0.5, 0.75]);
  });

  it("ignores keys and pointer while disabled", () => {
    const onChange = vi.fn();
    render(<Slider value={0.5} onChange={onChange} disabled ariaLabel="强度" />);
    fireEvent.keyDown(screen.getByRole("slider"), { key: "End" });
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("ColorPickerPanel", () => {
  it("applies a typed colour with Enter or 确定, normalised, and ignores a short one", () => {
    const onPick = vi.fn();
    render(<ColorPickerPanel rows={TEXT_COLOR_SWATCHES} onPick={onPick} />);
    const field = screen.getByLabelText("十六进制颜色") as HTMLInputElement;
    expect(field.value).toBe("1f2329");
    expect(screen.getByRole("button", { name: "#1f2329" }).getAttribute("aria-pressed")).toBe(
      "true",
    );

    fireEvent.change(field, { target: { value: "12z34g" } });
    expect(field.value).toBe("1234");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onPick).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "#ABC" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "A1B2C3FF" } });
    expect(field.value).toBe("A1B2C3");
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    fireEvent.click(screen.getByRole("button", { name: "#d83931" }));
    expect(onPick.mock.calls.map((c) => c[0])).toEqual(["#aabbcc", "#a1b2c3", "#d83931"]);
  });

  it("marks the current colour whatever its case", () => {
    render(<ColorPickerPanel rows={TEXT_COLOR_SWATCHES} value="#D83931" onPick={() => {}} />);
    const pressed = screen
      .getAllByRole("button", { pressed: true })
      .map((b) => b.getAttribute("aria-label"));
    expect(pressed).toEqual(["#d83931"]);
  });

  it("opens from its button and closes after a pick", () => {
    vi.useFakeTimers();
    try {
      const onPick = vi.fn();
      render(
        <ColorPickerPopover rows={TEXT_COLOR_SWATCHES} onPick={onPick} ariaLabel="文字颜色" />,
      );
      const trigger = screen.getByRole("button", { name: "文字颜色" });
      fireEvent.click(trigger);
      expect(trigger.getAttribute("aria-expanded")).toBe("true");
      fireEvent.click(screen.getByRole("button", { name: "#245bdb" }));
      expect(onPick).toHaveBeenCalledWith("#245bdb");
      expect(trigger.getAttribute("aria-expanded")).toBe("false");
      act(() => vi.advanceTimersByTime(300));
      expect(screen.queryByLabelText("十六进制颜色")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("ValidatedNumberInput", () => {
  function Field(props: { min?: number; max?: number; initial: string }) {
    const [text, setText] = useState(props.initial);
    return (
      <ValidatedNumberInput
        value={text}
        onChange={setText}
        min={props.min}
        max={props.max}
        invalid={!text}
        ariaLabel="页数"
      />
    );
  }

  it("tidies the text on leaving and shows the hint in red while invalid", () => {
    render(<Field min={5} max={10} initial="3.7" />);
    const field = screen.getByLabelText("页数") as HTMLInputElement;
    fireEvent.blur(field);
    expect(field.value).toBe("5");
    fireEvent.change(field, { target: { value: "12.9" } });
    fireEvent.blur(field);
    expect(field.value).toBe("10");
    fireEvent.change(field, { target: { value: "abc" } });
    fireEvent.blur(field);
    expect(field.value).toBe("");
    expect(field.className).toContain("qb-input--invalid");
    expect(screen.getByRole("alert").textContent).toBe("请填写数值");
  });
});

describe("display controls", () => {
  it("shows a path in display form and hands the pick to the page", () => {
    const onPick = vi.fn();
    const { rerender } = render(<PathPicker value="/Users/a/Desktop/Quillbox" onPick={onPick} />);
    expect(screen.getByText("/用户/a/桌面/砚帆").getAttribute("title")).toBe(
      "/Users/a/Desktop/Quillbox",
    );
    fireEvent.click(screen.getByRole("button", { name: "选择" }));
    expect(onPick).toHaveBeenCalledTimes(1);
    rerender(<PathPicker value="" onPick={onPick} />);
    expect(screen.getByText("未设置")).toBeTruthy();
  });

  it("clamps the progress and leaves the value out while indeterminate", () => {
    const { rerender } = render(<ProgressBar value={140} />);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    rerender(<ProgressBar value={-5} />);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
    rerender(<ProgressBar value={40} indeterminate />);
    expect(screen.getByRole("progressbar").hasAttribute("aria-valuenow")).toBe(false);
  });

  it("keeps the old panel while it fades out, then drops it", () => {
    vi.useFakeTimers();
    try {
      const { rerender, container } = render(
        <PanelSwitch switchKey="a">
          <p>甲</p>
        </PanelSwitch>,
      );
      rerender(
        <PanelSwitch switchKey="b" mode="fade">
          <p>乙</p>
        </PanelSwitch>,
      );
      expect(container.querySelector(".qb-panel-switch__leave")?.textContent).toBe("甲");
      expect(container.querySelector(".qb-panel-switch__enter--fade")?.textContent).toBe("乙");
      act(() => vi.advanceTimersByTime(159));
      expect(container.querySelector(".qb-panel-switch__leave")).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(container.querySelector(".qb-panel-switch__leave")).toBeNull();
      expect(container.textContent).toBe("乙");
    } finally {
      vi.useRealTimers();
    }
  });
});
