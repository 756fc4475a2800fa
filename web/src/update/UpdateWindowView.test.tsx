// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

type CloseHandler = (e: { preventDefault(): void }) => Promise<void> | void;

const shell = vi.hoisted(() => {
  const calls: string[] = [];
  let onClose: ((e: { preventDefault(): void }) => Promise<void> | void) | null = null;
  const win = (label: string) => ({
    label,
    show: async () => void calls.push(`${label}.show`),
    hide: async () => void calls.push(`${label}.hide`),
    unminimize: async () => void calls.push(`${label}.unminimize`),
    setFocus: async () => void calls.push(`${label}.setFocus`),
    setAlwaysOnTop: async () => {},
    destroy: async () => void calls.push(`${label}.destroy`),
    setZoom: async () => {},
    onCloseRequested: async (h: (e: { preventDefault(): void }) => void) => {
      onClose = h;
      return () => {};
    },
    onFocusChanged: async () => () => {},
  });
  return {
    calls,
    close: () => onClose,
    module: {
      currentWindowLabel: "update",
      invoke: async () => Promise.reject("Command not found"),
      listen: async () => () => {},
      emit: async () => {},
      shellCall: async () => Promise.reject("no shell"),
      dialog: { message: async () => {}, ask: async () => false },
      app: { getVersion: async () => "1.19.0" },
      Database: { load: async () => Promise.reject(new Error("no database")) },
      windows: {
        getCurrentWindow: () => win("update"),
        getWindow: async (label: string) => win(label),
        createWindow: async (label: string) => win(label),
      },
    },
  };
});
vi.mock("../shell-api", () => shell.module);

const { UpdateWindowView } = await import("./UpdateWindowView");
const { updateUi } = await import("./store");

const result = { status: "update" as const, currentVersion: "1.19.0", latestVersion: "1.20.0" };

// The window reads its hand-over once, when it first opens.
localStorage.setItem(
  "quillbox-update-window-payload",
  JSON.stringify({ result, promptInstallWhenReady: true }),
);

beforeEach(() => {
  shell.calls.length = 0;
});
afterEach(cleanup);

async function requestClose(): Promise<boolean> {
  let prevented = false;
  const handler = shell.close() as CloseHandler | null;
  expect(handler).not.toBeNull();
  await act(async () => {
    await handler!({ preventDefault: () => void (prevented = true) });
  });
  return prevented;
}

test("a close request while installing is refused and leaves both windows alone", async () => {
  render(<UpdateWindowView />);
  // No download command here: the download fails first.
  await screen.findByRole("heading", { name: "更新遇到问题" });
  act(() =>
    updateUi.showBackground("installing", result, {
      percent: 100,
      message: "正在退出并安装，装好自动打开…",
    }),
  );
  await screen.findByRole("heading", { name: "正在安装…" });
  expect(screen.queryByRole("button", { name: /回到砚帆|先回砚帆/ })).toBeNull();
  expect(await requestClose()).toBe(true);
  expect(shell.calls).toEqual([]);
  expect(updateUi.get().background.active).toBe(true);
});

test("otherwise closing brings the main window back and ends the update window", async () => {
  localStorage.setItem(
    "quillbox-update-window-payload",
    JSON.stringify({ result, promptInstallWhenReady: true }),
  );
  render(<UpdateWindowView />);
  act(() =>
    updateUi.showBackground("ready", result, {
      percent: 100,
      message: "v1.20.0 已下好，马上可以装",
    }),
  );
  await screen.findByRole("heading", { name: "可以安装了 · v1.20.0" });
  await screen.findByRole("button", { name: "稍后再装，先回砚帆" });
  expect(await requestClose()).toBe(true);
  await vi.waitFor(() => expect(shell.calls).toContain("update.destroy"));
  expect(shell.calls).toEqual(["main.show", "main.unminimize", "main.setFocus", "update.destroy"]);
  expect(updateUi.get().background.active).toBe(false);
  expect(localStorage.getItem("quillbox-update-window-payload")).toBeNull();
});
