import { describe, expect, test } from "vitest";

import {
  createFolderWatchActivity,
  folderWatchHomeLine,
  folderWatchStatusText,
  formatFolderWatchAgo,
} from "./activity";
import { defaultFolderWatch, type FolderWatchSettings } from "./watchers";

const group = (enabled: boolean, path: string, extra = {}): FolderWatchSettings => {
  const g = defaultFolderWatch();
  return { ...g, enabled, watchers: [{ ...g.watchers[0], path, ...extra }] };
};

describe("times and texts", () => {
  test.each([
    [14_999, "刚刚"],
    [15_000, "15 秒前"],
    [59 * 60_000 + 59_000, "59 分钟前"],
    [23 * 3_600_000, "23 小时前"],
    [3 * 86_400_000 + 5, "3 天前"],
  ])("%d ms ago reads %s", (ms, text) => {
    expect(formatFolderWatchAgo(1_000_000_000 - ms, 1_000_000_000)).toBe(text);
  });

  test("status from off to the last event", () => {
    let now = 1_000_000;
    const a = createFolderWatchActivity(() => now);
    expect(folderWatchStatusText(group(false, "/in"), a.get(), now)).toBe("");
    expect(folderWatchStatusText(group(true, " "), a.get(), now)).toBe("先选文件夹");
    expect(folderWatchStatusText(group(true, "/in"), a.get(), now)).toBe("打开中…");
    expect(folderWatchHomeLine(a.get())).toBe("自动文件夹开着");
    a.setListening(true, "/in");
    expect(folderWatchStatusText(group(true, "/in"), a.get(), now)).toBe("看着呢");
    a.noteEnqueued("a.png");
    now += 180_000;
    expect(folderWatchStatusText(group(true, "/in"), a.get(), now)).toBe(
      "刚接住 · a.png（3 分钟前）",
    );
    a.noteFailed("b.png", "  ");
    expect(folderWatchHomeLine(a.get())).toBe("这张没成 · b.png");
    expect(a.get()).toMatchObject({ sessionEnqueued: 1, sessionFailed: 1, sessionDone: 0 });
    // Turning on again from off starts a new session.
    a.setListening(false, "");
    a.setListening(true, "/in");
    expect(a.get()).toMatchObject({ lastEvent: null, sessionEnqueued: 0, watchingSince: now });
  });
});

describe("the empty tip", () => {
  test("after 40 s of quiet watching, once per watching period", () => {
    let now = 0;
    const a = createFolderWatchActivity(() => now);
    const g = group(true, "/in");
    a.setListening(true, "/in");
    now = 39_999;
    expect(a.pickEmptyTip(g)).toBeNull();
    now = 40_000;
    expect(a.pickEmptyTip(g)).toBe("自动文件夹开着，丢进来试试？办完在「自动输出」。");
    expect(a.pickEmptyTip(g)).toBeNull();
    a.setListening(false, "");
    a.setListening(true, "/in");
    now += 40_000;
    expect(a.pickEmptyTip(group(true, "/in", { action: "image.cleanup.preset" }))).toBe(
      "带角标的图丢进来就抹，净图在「自动输出」（手抹跟源目录，不是同一处）。",
    );
    a.setListening(false, "");
    a.setListening(true, "/in");
    a.noteHadWork();
    now += 40_000;
    expect(a.pickEmptyTip(g)).toBeNull();
    expect(a.pickEmptyTip(group(false, "/in"))).toBeNull();
  });

  test("without a subfolder the tip asks for a picture", () => {
    let now = 0;
    const a = createFolderWatchActivity(() => now);
    a.setListening(true, "/in");
    now = 50_000;
    expect(a.pickEmptyTip(group(true, "/in", { outputSubdir: "" }))).toBe(
      "自动文件夹开着，丢张图试试？",
    );
  });
});
