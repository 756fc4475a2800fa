// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";

import type { MascotMessage } from "../app/seams";
import { defaultSettings } from "../settings/defaults";
import { createFolderWatchActivity } from "./activity";
import { FolderWatchSection, type FolderWatchSectionDeps } from "./FolderWatchSection";
import { defaultWatcher, type FolderWatcher } from "./watchers";

afterEach(cleanup);

function mount(watchers: Partial<FolderWatcher>[], extra: Partial<FolderWatchSectionDeps> = {}) {
  let state = defaultSettings();
  state.folderWatch.watchers = watchers.map((w, i) => ({ ...defaultWatcher(`fw-${i}`), ...w }));
  const listeners = new Set<() => void>();
  const said: MascotMessage[] = [];
  const opened: string[] = [];
  const deps: Partial<FolderWatchSectionDeps> = {
    settings: {
      get: () => state,
      subscribe: (l) => (listeners.add(l), () => listeners.delete(l)),
      setPath: async (path, value) => {
        const [group, key] = path.split(".") as ["folderWatch", keyof typeof state.folderWatch];
        state = { ...state, [group]: { ...state[group], [key]: value } };
        for (const l of listeners) l();
      },
    },
    activity: createFolderWatchActivity(),
    pickFolder: async () => "/home/u/扫描件",
    openPath: async (p) => {
      opened.push(p);
      if (p.endsWith("清角标")) throw new Error("No such file");
    },
    outputDir: async (w) => `/out/${w.outputSubdir}`,
    baseOutputDir: async () => "/out",
    say: (m) => said.push(m),
    openCleanupTool: () => {},
    ...extra,
  };
  render(<FolderWatchSection deps={deps} />);
  return { get: () => state.folderWatch, said, opened };
}

const click = (name: string) => act(async () => fireEvent.click(screen.getByText(name)));

describe("the automatic folder section", () => {
  test("加一条 stops at 8, 去掉 on the last one only clears its folder", async () => {
    const s = mount([{ path: "/in/a" }]);
    for (let i = 0; i < 9; i++) await click("加一条");
    expect(s.get().watchers).toHaveLength(8);
    expect(screen.getByText("加一条").closest("button")!.disabled).toBe(true);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "a",
      ...[2, 3, 4, 5, 6, 7, 8].map((n) => `空 ${n}`),
    ]);
    for (let i = 0; i < 8; i++) await click("去掉");
    expect(s.get().watchers).toEqual([expect.objectContaining({ id: "fw-0", path: "" })]);
  });

  test("switching on fills empty subfolders; the status follows the activity", async () => {
    const s = mount([{ path: "/in", outputSubdir: "" }]);
    await act(async () => fireEvent.click(screen.getByRole("switch")));
    expect(s.get()).toMatchObject({ enabled: true });
    expect(s.get().watchers[0].outputSubdir).toBe("自动输出");
    expect(screen.getByText("打开中…")).toBeTruthy();
  });

  test("a bound watcher's new action clears the binding, and the preset clean-up brings its folder", async () => {
    const s = mount([{ path: "/in", boundFromRoute: "发票归档" }]);
    expect(screen.getByText("往文件夹丢文件，砚帆自动办 · 跟着航线「发票归档」")).toBeTruthy();
    await act(async () =>
      fireEvent.change(screen.getByLabelText("自动做什么"), {
        target: { value: "image.cleanup.preset" },
      }),
    );
    expect(s.get().watchers[0]).toMatchObject({
      action: "image.cleanup.preset",
      boundFromRoute: "",
      outputSubdir: "清角标",
      presetId: "corner-br",
    });
    expect(s.said.map((m) => m.message)).toEqual(["这条不再跟着航线，按你刚才选的办"]);
    expect(screen.getByText("去存标记")).toBeTruthy();
    // The results folder does not exist yet: the output folder opens and the mascot explains.
    await click("打开结果夹");
    expect(s.opened).toEqual(["/out/清角标", "/out"]);
    expect(s.said.at(-1)?.message).toBe("结果夹还没建好 · 办完一张后会出现「清角标」");
  });

  test("the merge window and the settle time take whole numbers in range only", async () => {
    const s = mount([{ path: "/in", action: "pdf.merge" }]);
    const merge = screen.getByLabelText("攒多久再合");
    await act(async () => fireEvent.change(merge, { target: { value: "61" } }));
    expect(s.get().watchers[0].batchWindowSec).toBe(10);
    await act(async () => fireEvent.change(merge, { target: { value: "25" } }));
    expect(s.get().watchers[0].batchWindowSec).toBe(25);
    await click("等文件写稳再办…");
    await act(async () =>
      fireEvent.change(screen.getByLabelText("再等几秒"), { target: { value: "7" } }),
    );
    expect(s.get().settleSeconds).toBe(7);
    expect(screen.getByText("收起")).toBeTruthy();
  });

  test("picking a folder stores it on the selected watcher", async () => {
    const pick = vi.fn(async () => "/home/u/扫描件");
    const s = mount([{ path: "" }, { path: "/b" }], { pickFolder: pick });
    await click("选择");
    expect(s.get().watchers.map((w) => w.path)).toEqual(["/home/u/扫描件", "/b"]);
  });
});
