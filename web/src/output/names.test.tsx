// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { datedOutputName, useSyncDatedOutputNameWith, type DatedNameSettings } from "./dated-name";
import {
  applyPendingPreset,
  saveDialogPathWith,
  setPendingWorkflowPresetSource,
  type WorkflowOutputPreset,
} from "./workflow-preset";

const at = new Date(2025, 2, 7, 9, 5);

describe("workflow presets", () => {
  let pending: WorkflowOutputPreset | undefined;
  beforeEach(() => {
    pending = undefined;
    setPendingWorkflowPresetSource(() => pending);
  });
  afterEach(() => setPendingWorkflowPresetSource(() => undefined));

  it("give nothing while no workflow is pending", async () => {
    expect(applyPendingPreset("/home/u/Desktop/砚帆", "ymd", at)).toBeUndefined();
    expect(await saveDialogPathWith(async () => "/home/u/Desktop/砚帆", "a.pdf")).toBe(
      "/home/u/Desktop/砚帆/a.pdf",
    );
    expect(await saveDialogPathWith(async () => "", "a.pdf")).toBe("a.pdf");
  });

  it.each([
    [
      { outputSubdir: "行政文档", outputNameTemplate: "合并-{date}{time}.pdf" },
      "ymd",
      "/o/行政文档",
      "合并-202503070905.pdf",
    ],
    [
      { outputSubdir: "拆分文件", outputNameTemplate: "拆分-{date}{time}-{page}.pdf" },
      "ymd-hm",
      "/o/拆分文件",
      "拆分-20250307-09050905-1.pdf",
    ],
    [{ outputSubdir: "办公输出" }, "ymd", "/o/办公输出", undefined],
    [
      { outputSubdir: "", outputNameTemplate: "净图-{date}{time}" },
      "ymd",
      "/o/",
      "净图-202503070905",
    ],
    [{ outputSubdir: "  " }, "ymd", "/o/", undefined],
  ])("%j with %s gives %s and %s", (preset, dateFormat, dir, name) => {
    pending = preset;
    expect(applyPendingPreset("/o/", dateFormat, at)).toEqual(
      name === undefined ? { outputDir: dir } : { outputDir: dir, outputName: name },
    );
  });

  it("put the save dialog into the preset's folder, in the folder's own separators", async () => {
    pending = { outputSubdir: "合同归档", outputNameTemplate: "合同-{date}{time}.pdf" };
    expect(await saveDialogPathWith(async () => "C:\\Users\\a\\Desktop\\砚帆", "x.pdf")).toBe(
      "C:\\Users\\a\\Desktop\\砚帆\\合同归档\\x.pdf",
    );
    // Without a default folder the subfolder would hang from the root of the disk.
    expect(await saveDialogPathWith(async () => "", "x.pdf")).toBe("x.pdf");
    expect(applyPendingPreset("", "ymd", at)?.outputDir).toBe("");
  });
});

describe("dated output names", () => {
  const output: DatedNameSettings = {
    mergeName: "",
    ocrName: "识别-{date}{time}.txt",
    dateFormat: "ymd",
  };
  it.each([
    ["merge", { ...output }, "合并-202503070905.pdf"],
    ["merge", { ...output, mergeName: "汇总{date}.pdf" }, "汇总20250307.pdf"],
    ["merge", { ...output, dateFormat: "ymd-hm" }, "合并-20250307-09050905.pdf"],
    ["img2pdf", { ...output, mergeName: "汇总{date}.pdf" }, "图片-202503070905.pdf"],
    ["ocr", { ...output }, "识别-202503070905.txt"],
    ["ocr", { ...output, ocrName: "" }, "识别-202503070905.txt"],
    ["split", { ...output }, undefined],
  ])("%s with %j gives %s", (tab, s, name) => {
    vi.useFakeTimers({ now: at });
    try {
      expect(datedOutputName(tab, s)).toBe(name);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("useSyncDatedOutputName", () => {
  function settingsSource(initial: DatedNameSettings) {
    let state = { output: initial };
    const listeners = new Set<() => void>();
    return {
      get: () => state,
      subscribe: (l: () => void) => (listeners.add(l), () => listeners.delete(l)),
      set(patch: Partial<DatedNameSettings>) {
        state = { output: { ...state.output, ...patch } };
        listeners.forEach((l) => l());
      },
    };
  }

  beforeEach(() => vi.useFakeTimers({ now: at }));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("recomputes on mount, on a tab change and when a name setting changes", () => {
    const store = settingsSource({
      mergeName: "",
      ocrName: "识别-{date}{time}.txt",
      dateFormat: "ymd",
    });
    const names: string[] = [];
    const { rerender } = renderHook(
      ({ tab }) => useSyncDatedOutputNameWith(store, tab, (n) => names.push(n)),
      { initialProps: { tab: "merge" } },
    );
    expect(names).toEqual(["合并-202503070905.pdf"]);

    vi.setSystemTime(new Date(2025, 2, 7, 10, 30));
    act(() => store.set({ dateFormat: "ymd-hm" }));
    expect(names.at(-1)).toBe("合并-20250307-10301030.pdf");
    act(() => store.set({ mergeName: "月报-{date}.pdf" }));
    expect(names.at(-1)).toBe("月报-20250307-1030.pdf");

    rerender({ tab: "img2pdf" });
    expect(names.at(-1)).toBe("图片-20250307-10301030.pdf");
    const count = names.length;
    act(() => store.set({ ocrName: "文字-{date}.txt" }));
    // The images-to-PDF name does not depend on the recognition name: same text again.
    expect(names.slice(count)).toEqual(["图片-20250307-10301030.pdf"]);
    rerender({ tab: "split" });
    expect(names.length).toBe(count + 1);
  });

  it("leaves a name the user typed alone until the flag is cleared or the tab changes", () => {
    const store = settingsSource({ mergeName: "", ocrName: "", dateFormat: "ymd" });
    const names: string[] = [];
    const { result, rerender } = renderHook(
      ({ tab }) => useSyncDatedOutputNameWith(store, tab, (n) => names.push(n)),
      { initialProps: { tab: "ocr" } },
    );
    expect(names).toEqual(["识别-202503070905.txt"]);
    const flag = result.current;
    expect(flag.isUserEdited()).toBe(false);
    flag.markUserEdited();
    expect(flag.isUserEdited()).toBe(true);
    act(() => store.set({ ocrName: "笔记-{date}.txt" }));
    expect(names).toHaveLength(1);

    flag.clearUserEdited();
    act(() => store.set({ dateFormat: "ymd-hm" }));
    expect(names.at(-1)).toBe("笔记-20250307-0905.txt");

    result.current.markUserEdited();
    rerender({ tab: "merge" });
    expect(result.current).toBe(flag);
    expect(flag.isUserEdited()).toBe(false);
    expect(names.at(-1)).toBe("合并-20250307-09050905.pdf");
  });
});
