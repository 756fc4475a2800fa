// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { CloseDialog } from "./CloseDialog";

afterEach(cleanup);

describe("close dialog", () => {
  it.each([
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "关闭" }))],
    ["取消", () => fireEvent.click(screen.getByRole("button", { name: "取消" }))],
    [
      "a click outside",
      () => {
        const backdrop = document.querySelector(".qb-dialog-backdrop")!;
        fireEvent.pointerDown(backdrop);
        fireEvent.click(backdrop);
      },
    ],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s cancels", (_, act) => {
    const onDone = vi.fn();
    render(<CloseDialog onDone={onDone} />);
    act();
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onDone).toHaveBeenCalledWith(null);
  });

  it("answers the chosen action and whether to remember it", () => {
    const onDone = vi.fn();
    render(<CloseDialog onDone={onDone} />);
    fireEvent.click(screen.getByRole("radio", { name: "退出程序" }));
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(onDone).toHaveBeenCalledWith({ action: "exit", remember: false });
  });
});
