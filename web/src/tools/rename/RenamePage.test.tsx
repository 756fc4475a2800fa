// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";

import { hintStore } from "../../onboarding/hints";
import type { TaskRecord } from "../../tasks";
import { restoreTaskWorkspace } from "../../tasks";
import { setPendingDrop, setPendingToolHandoff } from "../../workspace/handoffs";
import { RenamePage } from "./RenamePage";

afterEach(cleanup);

const previewLines = () =>
  [...document.querySelectorAll(".qb-rename-preview li")].map((li) => li.textContent);
const action = () => screen.getByRole("button", { name: "应用重命名" }) as HTMLButtonElement;

test("the empty list shows the one-time hint on the first visit only", () => {
  hintStore.reset();
  const hint = "可加序号；拖列表调顺序";
  const first = render(<RenamePage onBack={() => {}} />);
  expect(screen.getByText(hint)).toBeTruthy();
  first.unmount();
  render(<RenamePage onBack={() => {}} />);
  expect(screen.getByText("拖入文件")).toBeTruthy();
  expect(screen.queryByText(hint)).toBeNull();
});

test("a hand-over lists its files and applies its rule patch once", async () => {
  act(() =>
    setPendingToolHandoff({
      target: "file-rename",
      filePaths: ["/d/notes.txt", "/d/b-压缩.jpg"],
      renameRulePatch: { replaceFrom: "-压缩", replaceTo: "", useSequence: false },
    }),
  );
  const first = render(<RenamePage onBack={() => {}} />);
  await waitFor(() => expect(previewLines()).toHaveLength(2));
  expect(previewLines()).toEqual(["notes.txt → notes.txt", "b-压缩.jpg → b.jpg"]);
  expect((screen.getByLabelText("查找替换（原文本）") as HTMLInputElement).value).toBe("-压缩");
  expect(screen.getByText("共 2 个 · 0 B")).toBeTruthy();
  first.unmount();

  // The next visit starts from the defaults: the patch was used up.
  act(() => setPendingDrop({ toolId: "file-rename", paths: ["/d/b-压缩.jpg"] }));
  render(<RenamePage onBack={() => {}} />);
  await waitFor(() => expect(previewLines()).toEqual(["b-压缩.jpg → 001-b-压缩.jpg"]));
});

test("a redone task brings back its files and rule", async () => {
  const rule = { mode: "simple", prefix: "x-", useSequence: false };
  restoreTaskWorkspace({
    id: "t",
    kind: "file.rename",
    status: "done",
    inputs: ["/d/a.txt"],
    params: { renameRule: rule },
  } as unknown as TaskRecord);
  render(<RenamePage onBack={() => {}} />);
  await waitFor(() => expect(previewLines()).toEqual(["a.txt → x-a.txt"]));
  expect((screen.getByLabelText("前缀") as HTMLInputElement).value).toBe("x-");
});

test("number fields explain themselves; a conflict shows under the list and queues nothing", async () => {
  act(() => setPendingDrop({ toolId: "file-rename", paths: ["/d/a1.jpg", "/d/a2.jpg"] }));
  render(<RenamePage onBack={() => {}} />);
  await waitFor(() => expect(previewLines()).toHaveLength(2));
  expect(screen.getByText("从 1 起，3 位序号")).toBeTruthy();
  fireEvent.change(screen.getByLabelText("位数"), { target: { value: "10" } });
  expect(screen.getByText("不能超过 8")).toBeTruthy();
  expect(action().disabled).toBe(true);

  fireEvent.click(screen.getByLabelText("添加序号前缀"));
  fireEvent.change(screen.getByLabelText("命名模式"), { target: { value: "regex" } });
  fireEvent.change(screen.getByLabelText("正则"), { target: { value: "\\d" } });
  expect(previewLines()).toEqual(["a1.jpg → a.jpg", "a2.jpg → a.jpg"]);
  fireEvent.click(action());
  expect((await screen.findByRole("alert")).textContent).toBe("目标文件名冲突: a.jpg");
});
