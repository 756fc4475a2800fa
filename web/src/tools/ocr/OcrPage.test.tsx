// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, test, vi } from "vitest";

import { settingsStore } from "../../settings";
import { restoreTaskWorkspace } from "../../tasks";
import { OcrPage } from "./OcrPage";

vi.mock("../../shell-api", () => import("../../test-support/fake-window-shell"));

afterEach(cleanup);

const dir = mkdtempSync(join(tmpdir(), "qb-ocr-page-"));
const image = (name: string, bytes: number) => {
  writeFileSync(join(dir, name), Buffer.alloc(bytes));
  return join(dir, name);
};

test("a name typed by the user gives way to a change of the date format", async () => {
  render(<OcrPage onBack={() => {}} openTextTools={() => {}} />);
  const name = screen.getByRole("textbox", { name: "文件名" }) as HTMLInputElement;
  await waitFor(() => expect(name.value).toMatch(/^识别-\d{12}\.txt$/));
  fireEvent.change(name, { target: { value: "我的结果.txt" } });
  await act(() => settingsStore.setPath("output.dateFormat", "ymd-hm").catch(() => {}));
  expect(name.value).toMatch(/^识别-\d{8}-\d{8}\.txt$/);
});

test("hand-over paths are listed once; a large image says its preview is loading; Escape waits", async () => {
  const onBack = vi.fn();
  const a = image("a.png", 10);
  const big = image("big.jpg", 10 * 1024 * 1024);
  render(<OcrPage onBack={onBack} openTextTools={() => {}} handoff={{ filePaths: [a, a, big] }} />);
  expect(await screen.findByText("共 2 张 · 点击缩略图放大核对")).toBeTruthy();
  expect(screen.getByText("大图已加入，正在加载预览…")).toBeTruthy();
  expect(screen.getByText("共 2 张 · 10.00 MB")).toBeTruthy();
  fireEvent.keyDown(window, { key: "Escape" });
  expect(onBack).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole("button", { name: "清空" }));
  expect(screen.getByText("添加图片后，将在此显示预览")).toBeTruthy();
  fireEvent.keyDown(window, { key: "Escape" });
  expect(onBack).toHaveBeenCalledTimes(1);
});

test("a redone task brings back its images and its output name", async () => {
  const a = image("redo.png", 2048);
  restoreTaskWorkspace({
    id: "t-ocr",
    kind: "image.ocr",
    title: "图片识别文字 · 1 张",
    inputs: [a],
    params: { outputPath: join(dir, "out", "上次的识别.txt") },
    status: "done",
    progress: 100,
    priority: 0,
    createdAt: 1,
  });
  render(<OcrPage onBack={() => {}} openTextTools={() => {}} />);
  expect(await screen.findByText("redo.png")).toBeTruthy();
  const name = screen.getByRole("textbox", { name: "文件名" }) as HTMLInputElement;
  await waitFor(() => expect(name.value).toBe("上次的识别.txt"));
});
