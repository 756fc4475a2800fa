import { describe, expect, test } from "vitest";

import { defaultSettings } from "./defaults";
import { buildSettings } from "./repair";
import { getPath } from "./tree";

const RUNNING = "1.19.0";
const load = (rows: Record<string, unknown>) =>
  buildSettings(new Map(Object.entries(rows)), RUNNING);

describe("building the settings tree", () => {
  test("no rows give exactly the defaults, onboarding not completed", () => {
    expect(buildSettings(new Map(), RUNNING)).toEqual({
      settings: defaultSettings(),
      writeBack: [],
    });
    expect(buildSettings(null, RUNNING).settings).toEqual(defaultSettings());
  });

  test("any stored row means the onboarding was done, in memory only", () => {
    const { settings, writeBack } = load({ "appearance.theme": "light" });
    expect(settings.onboarding.completed).toBe(true);
    expect(settings.appearance.theme).toBe("light");
    expect(writeBack).toEqual([]);
    expect(load({ "onboarding.completed": false }).settings.onboarding.completed).toBe(false);
  });

  // [path, stored, loaded, written back]
  test.each<[string, unknown, unknown, boolean]>([
    ["behavior.taskConcurrency", 7, 2, false],
    ["behavior.taskConcurrency", 3.9, 3, false],
    ["behavior.taskConcurrency", "3", 2, false],
    ["behavior.taskConcurrency", 0.5, 2, false],
    ["folderWatch.settleSeconds", 0, 3, false],
    ["folderWatch.settleSeconds", 30.7, 30, false],
    ["appearance.uiScale", "125", 125, false],
    ["appearance.uiScale", 150, 150, false],
    ["appearance.uiScale", 110, "auto", false],
    ["appearance.density", "huge", "comfortable", false],
    ["appearance.density", "compact", "compact", false],
    ["appearance.theme", "sepia", "dark", false],
    ["behavior.closeAction", "quit", "minimize", true],
    ["behavior.closeAction", "exit", "exit", false],
    ["update.channel", "beta", "stable", true],
    ["output.compressSuffix", ".COMPRESSED", "-压缩", true],
    ["output.compressSuffix", "-Compressed", "-压缩", true],
    ["output.compressSuffix", "compress", "-压缩", true],
    ["output.compressSuffix", "-压缩版", "-压缩版", false],
    ["output.compressSuffix", "-compressedx", "-compressedx", false],
    ["output.mergeName", "merged-{date}.pdf", "合并-{date}{time}.pdf", true],
    ["output.mergeName", "merged-{date}{time}.pdf", "合并-{date}{time}.pdf", true],
    ["output.ocrName", "ocr-{date}.txt", "识别-{date}{time}.txt", true],
    ["output.watermarkSuffix", "-watermarked", "-水印", true],
    ["output.formatSuffix", 5, "-转换", false],
    ["output.dateFormat", "dmy", "ymd", false],
    ["behavior.mascotStyle", "cube", "sphere", false],
    ["behavior.mascotStyle", "bean", "bean", false],
    ["behavior.pdfPrintScale", "100", "100", false],
    ["behavior.pdfPrintScale", 100, "fit", false],
    ["behavior.pdfPagesViewMode", "grid", "preview", false],
    ["behavior.mascotEnabled", "yes", true, false],
    ["behavior.launchAtLogin", 1, false, false],
    ["ocr.language", "en", "zh", false],
    ["watermark.userPresets", { a: 1 }, [], false],
    ["update.skippedVersion", "1.19.0", "", false],
    ["update.skippedVersion", "v1.20", "v1.20", false],
    ["update.skippedVersion", "junk", "", false],
    ["update.skippedVersion", 2, "", false],
    ["behavior.searchShortcutKey", "Backslash", "\\", false],
    ["behavior.searchShortcutKey", " K ", "k", false],
    ["behavior.searchShortcutKey", "F1", "k", false],
    ["behavior.inspectorPanelShortcutKey", "b", "\\", false],
    ["behavior.inspectorPanelShortcutKey", "B", "\\", false],
    ["behavior.inspectorPanelShortcutKey", "i", "i", false],
  ])("%s stored as %j loads as %j", (path, stored, loaded, written) => {
    const { settings, writeBack } = load({ [path]: stored });
    expect(getPath(settings, path)).toEqual(loaded);
    expect(writeBack).toEqual(written ? [[path, loaded]] : []);
  });

  test("mascot positions are repaired in pairs", () => {
    const s = load({
      "behavior.mascotX": "a",
      "behavior.mascotY": 5,
      "behavior.mascotDesktopX": 10,
      "behavior.mascotDesktopY": 20,
    }).settings;
    expect([s.behavior.mascotX, s.behavior.mascotY]).toEqual([-1, -1]);
    expect([s.behavior.mascotDesktopX, s.behavior.mascotDesktopY]).toEqual([10, 20]);
  });

  test("the save shortcut comes from the legacy Markdown key when not stored itself", () => {
    expect(
      load({ "behavior.markdownSaveShortcutKey": "P" }).settings.behavior.globalSaveShortcutKey,
    ).toBe("p");
    expect(
      load({ "behavior.markdownSaveShortcutKey": "p", "behavior.globalSaveShortcutKey": "e" })
        .settings.behavior.globalSaveShortcutKey,
    ).toBe("e");
  });

  test("a stored group that is not an object falls back to its defaults", () => {
    const { settings } = load({ behavior: 5, appearance: "x", "output.defaultDir": "/out" });
    expect(settings.behavior).toEqual(defaultSettings().behavior);
    expect(settings.appearance).toEqual(defaultSettings().appearance);
    expect(settings.output.defaultDir).toBe("/out");
  });

  test("stored keys cannot reach the prototype", () => {
    const { settings } = load({ "__proto__.polluted": true, "behavior.constructor.x": 1 });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.prototype.hasOwnProperty.call(settings, "polluted")).toBe(false);
  });

  test("stored values are copied, not shared with the rows", () => {
    const list = [{ id: "p1" }];
    const { settings } = load({ "watermark.userPresets": list });
    expect(settings.watermark.userPresets).toEqual(list);
    expect(settings.watermark.userPresets).not.toBe(list);
  });

  test("a watcher list over the cap loads as its first 8 and is stored so", () => {
    const watchers = Array.from({ length: 20 }, (_, i) => ({ id: `fw-${i}`, path: `/in/${i}` }));
    const { settings, writeBack } = load({ "folderWatch.watchers": watchers });
    expect(settings.folderWatch.watchers.map((w) => w.id)).toEqual(
      watchers.slice(0, 8).map((w) => w.id),
    );
    expect(writeBack).toEqual([["folderWatch.watchers", settings.folderWatch.watchers]]);
    expect(load({ "folderWatch.watchers": watchers.slice(0, 8) }).writeBack).toEqual([]);
  });
});
