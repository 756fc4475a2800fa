// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";

import { setPendingText, takePendingText } from "../../workspace/handoffs";
import { TextToolsPage } from "./TextToolsPage";

vi.mock("../../shell-api", () => import("../../test-support/fake-window-shell"));

afterEach(cleanup);

const editor = () => screen.getByRole("textbox", { name: "文本" }) as HTMLTextAreaElement;

describe("TextToolsPage", () => {
  test("takes the pending text once, in the tool it names, and takes no files", () => {
    setPendingText({ text: "发票号码：12345678\n价税合计 ￥1,130.00", tool: "invoice" });
    render(<TextToolsPage tab="clean" onBack={() => {}} />);
    expect(takePendingText()).toBeUndefined();
    expect(screen.getByRole("heading", { level: 1, name: "发票信息提取" })).toBeTruthy();
    expect(editor().value).toContain("12345678");
    expect(editor().placeholder).toBe("粘贴 OCR 文本");
    expect(screen.queryByRole("button", { name: "选择文件" })).toBeNull();
    expect(screen.getByText("提取结果将显示在此处")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "提取字段" }));
    expect(screen.getByText("12345678")).toBeTruthy();
    expect(screen.getByText("1,130.00")).toBeTruthy();
    expect(screen.getAllByText("—")).toHaveLength(7);
  });

  test("cleaning says what it saved, undo restores, editing forgets the undo", () => {
    render(<TextToolsPage tab="clean" onBack={() => {}} />);
    expect(editor().placeholder).toBe("粘贴或打开文本");
    fireEvent.change(editor(), { target: { value: " a  b \n\n中 文\t\tx" } });
    fireEvent.click(screen.getByRole("button", { name: "整理文本" }));
    expect(editor().value).toBe("a b\n中文 x");
    expect(screen.getByRole("status").textContent).toBe(
      "已整理完成，减少 6 个字符 · 可复制或另存 TXT",
    );
    fireEvent.click(screen.getByRole("button", { name: "撤销整理" }));
    expect(editor().value).toBe(" a  b \n\n中 文\t\tx");
    expect(screen.getByRole("status").textContent).toBe("已撤销整理");
    fireEvent.click(screen.getByRole("button", { name: "整理文本" }));
    fireEvent.change(editor(), { target: { value: "a b" } });
    expect((screen.getByRole("button", { name: "撤销整理" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    fireEvent.click(screen.getByRole("button", { name: "整理文本" }));
    expect(screen.getByRole("status").textContent).toBe("文本与整理前相同，可调整右侧选项后重试");
  });
});
