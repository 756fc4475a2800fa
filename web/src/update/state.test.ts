import { describe, expect, test } from "vitest";

import type { UpdateCheckResult } from "./check";
import { chooseDownload } from "./download-choice";
import { environmentText, diagnosticText, lastCheckedLabel } from "./maintenance-text";
import {
  barWidth,
  clampPanelPosition,
  clampToastPosition,
  defaultPanelPosition,
  defaultToastPosition,
} from "./positions";
import {
  createPendingStore,
  parsePendingPackage,
  parseUpdateWindowPayload,
  pendingKind,
} from "./records";
import { releaseNotesByVersion, releaseNotesFor } from "./release-notes";
import { UpdateUiStore } from "./store";
import { compareVersions, isValidVersion } from "./version";

const result = (v = "1.20.0"): UpdateCheckResult => ({
  status: "update",
  currentVersion: "1.19.0",
  latestVersion: v,
});

describe("UpdateUiStore", () => {
  test("a background hides the toast and opens the panel on its phase; hiding it closes the panel", () => {
    const s = new UpdateUiStore();
    let changes = 0;
    s.subscribe(() => changes++);
    s.setAvailableUpdate(result());
    expect(s.get().available).toEqual({ active: true, result: result(), toastVisible: true });
    s.showBackground("downloading", result(), { percent: 40, message: "m" });
    expect(s.get().available).toMatchObject({ active: true, toastVisible: false });
    expect(s.get().floating).toEqual({
      open: true,
      phase: "downloading",
      result: result(),
      percent: 40,
      message: "m",
    });
    s.closeFloating();
    s.openFloatingFromAvailable();
    expect(s.get().floating).toMatchObject({ open: true, phase: "downloading", percent: 40 });
    s.hideBackground();
    expect(s.get().background).toEqual({ active: false });
    expect(s.get().floating).toEqual({ open: false });
    // Without a background the notice brings the toast back.
    s.openFloatingFromAvailable();
    expect(s.get().available).toMatchObject({ active: true, toastVisible: true });
    expect(changes).toBe(6);
  });

  test("dialogs follow the result's status; dismissing the toast keeps the update", () => {
    const s = new UpdateUiStore();
    s.showChecking();
    expect(s.get().dialog).toMatchObject({
      open: true,
      phase: "checking",
      presentation: "modal",
      source: "manual",
    });
    s.present({ status: "error", currentVersion: "1.19.0", error: "x" });
    expect(s.get().dialog).toMatchObject({ phase: "error" });
    s.present({ status: "latest", currentVersion: "1.19.0" });
    expect(s.get().dialog).toMatchObject({ phase: "latest" });
    s.setAvailableUpdate(result());
    s.dismissAvailableToast();
    expect(s.get().available).toMatchObject({ active: true, toastVisible: false });
    s.clearAvailableUpdate();
    expect(s.get().available).toEqual({ active: false });
  });
});

describe("stored records", () => {
  const ok = {
    installerPath: "/c/Quillbox-1.20.0-mac-arm64.dmg",
    version: "1.20.0",
    result: { status: "update", currentVersion: "1.19.0" },
  };
  test.each([
    ["a whole record", ok, true],
    ["no path", { ...ok, installerPath: undefined }, false],
    ["a numeric version", { ...ok, version: 1.2 }, false],
    ["a result that is not an object", { ...ok, result: "update" }, false],
    ["a result without status", { ...ok, result: { currentVersion: "1.19.0" } }, false],
    ["a list", [ok], false],
    ["null", null, false],
  ])("%s", (_, value, valid) => {
    expect(parsePendingPackage(value) !== null).toBe(valid);
  });

  test("without a kind, the path's ending decides", () => {
    expect(pendingKind({ ...parsePendingPackage(ok)!, installerPath: "/c/Q.DMG" })).toBe("macDmg");
    expect(pendingKind({ ...parsePendingPackage(ok)!, installerPath: "/c/Q-Setup.exe" })).toBe(
      "windowsSetup",
    );
    expect(pendingKind({ ...parsePendingPackage(ok)!, kind: "windowsSetup" })).toBe("windowsSetup");
  });

  test("unparsable storage counts as none; the in-memory copy survives a storage that refuses", () => {
    const data = new Map<string, string>([["quillbox.update.pendingPackage", "{not json"]]);
    let refuse = false;
    const storage = {
      getItem: (k: string) => {
        if (refuse) throw new Error("denied");
        return data.get(k) ?? null;
      },
      setItem: (k: string, v: string) => {
        if (refuse) throw new Error("denied");
        data.set(k, v);
      },
      removeItem: (k: string) => void data.delete(k),
    };
    const store = createPendingStore(() => storage);
    expect(store.read()).toBeNull();
    refuse = true;
    store.save(parsePendingPackage(ok)!);
    expect(store.read()?.version).toBe("1.20.0");
    expect(store.reload()?.version).toBe("1.20.0");
    refuse = false;
    store.dropOutdated("1.19.0");
    expect(store.read()?.version).toBe("1.20.0");
    store.dropOutdated("1.20.0");
    expect(store.read()).toBeNull();
  });

  test("the hand-over needs a result; the prompt defaults to on", () => {
    expect(parseUpdateWindowPayload({ result: {} })).toEqual({
      result: {},
      promptInstallWhenReady: true,
      startedAt: 0,
    });
    expect(
      parseUpdateWindowPayload({ result: {}, promptInstallWhenReady: false, startedAt: 5 }),
    ).toMatchObject({ promptInstallWhenReady: false });
    expect(parseUpdateWindowPayload({ result: "x" })).toBeNull();
  });
});

describe("what is downloaded", () => {
  test.each([
    [
      "an https image keeps its label",
      "https://dl.merrowfield.example/Q-1.20.0.dmg",
      " Quillbox-1.20.0-mac-arm64.dmg ",
      "https://dl.merrowfield.example/Q-1.20.0.dmg",
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
    [
      "an http address goes to the bucket, with the default name",
      "http://x/Quillbox-1.20.0.dmg",
      "Custom.dmg",
      "https://dl.merrowfield.example/Quillbox-1.20.0-mac-arm64.dmg",
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
    [
      "a label that is no disk image is not used",
      "https://dl.merrowfield.example/a.DMG",
      "Quillbox.zip",
      "https://dl.merrowfield.example/a.DMG",
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
    [
      "no address",
      "",
      "Custom.dmg",
      "https://dl.merrowfield.example/Quillbox-1.20.0-mac-arm64.dmg",
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
  ])("%s", (_, url, label, wantUrl, wantName) => {
    expect(
      chooseDownload({ ...result(), downloadUrl: url, downloadLabel: label }, "1.20.0"),
    ).toEqual({ url: wantUrl, fileName: wantName });
  });
});

describe("positions", () => {
  test.each([
    ["panel default", defaultPanelPosition({ width: 1100, height: 720 }), { x: 724, y: 24 }],
    ["panel default, narrow", defaultPanelPosition({ width: 300, height: 720 }), { x: 16, y: 24 }],
    ["toast default", defaultToastPosition({ width: 1100, height: 720 }), { x: 340, y: 640 }],
    ["toast default, tiny", defaultToastPosition({ width: 300, height: 50 }), { x: 16, y: 16 }],
    [
      "panel clamp",
      clampPanelPosition({ x: 5000, y: -30 }, { width: 1100, height: 720 }),
      { x: 732, y: 8 },
    ],
    [
      "toast clamp",
      clampToastPosition({ x: -5, y: 5000 }, { width: 1100, height: 720 }),
      { x: 8, y: 656 },
    ],
    [
      "clamp in a window smaller than the box",
      clampToastPosition({ x: 50, y: 50 }, { width: 200, height: 40 }),
      { x: 8, y: 8 },
    ],
  ])("%s", (_, got, want) => {
    expect(got).toEqual(want);
  });

  test.each([
    [0, "2%"],
    [1, "2%"],
    [42, "42%"],
    [150, "100%"],
    [NaN, "2%"],
  ])("a bar at %s percent is %s wide", (p, w) => {
    expect(barWidth(p)).toBe(w);
  });
});

describe("release notes", () => {
  test("48 versions, newest first, 1 to 8 short sentences each", () => {
    const versions = [...releaseNotesByVersion.keys()];
    expect(versions).toHaveLength(48);
    expect(versions[0]).toBe("1.19.0");
    expect(versions.at(-1)).toBe("1.0.2");
    for (let i = 0; i < versions.length; i++) {
      expect(isValidVersion(versions[i])).toBe(true);
      if (i > 0) expect(compareVersions(versions[i - 1], versions[i])).toBe(1);
      const notes = releaseNotesByVersion.get(versions[i])!;
      expect(notes.length).toBeGreaterThanOrEqual(1);
      expect(notes.length).toBeLessThanOrEqual(8);
      for (const n of notes) expect([...n].length, n).toBeLessThanOrEqual(59);
    }
  });

  test("looked up by normalised version; unknown versions have none", () => {
    expect(releaseNotesFor(" v1.19.0")).toEqual(releaseNotesByVersion.get("1.19.0"));
    expect(releaseNotesFor("9.9.9")).toEqual([]);
  });
});

describe("maintenance texts", () => {
  test("the diagnostic text", () => {
    expect(
      diagnosticText({
        appVersion: "1.19.0",
        platform: "Linux x86_64",
        osLabel: "Linux",
        ocrModel: "OK",
        libreoffice: "N/A",
        vcRuntime: "N/A",
      }),
    ).toBe(
      "Quillbox 1.19.0\n\nPlatform: Linux x86_64\n\nLinux\n\nOCR Model: OK\n\nLibreOffice: N/A\n\nVC Runtime: N/A",
    );
  });

  test("the environment text, with and without messages", () => {
    const r = { ocrModel: "OK", libreoffice: "N/A", vcRuntime: "N/A", allOk: true };
    expect(environmentText({ ...r, messages: ["运行环境正常，无需修复"] })).toBe(
      "OCR Model: OK\nLibreOffice: N/A\nVC Runtime: N/A\n\n运行环境正常，无需修复",
    );
    expect(environmentText({ ...r, messages: [] })).toBe(
      "OCR Model: OK\nLibreOffice: N/A\nVC Runtime: N/A",
    );
  });

  test.each([
    ["", "尚未检查"],
    ["yesterday", "尚未检查"],
  ])("last checked %j reads %j", (iso, want) => {
    expect(lastCheckedLabel(iso)).toBe(want);
  });

  test("a real time shows its local date with two-digit hour and minute", () => {
    const iso = new Date(2026, 2, 5, 7, 4).toISOString();
    expect(lastCheckedLabel(iso)).toMatch(/2026\/3\/5.*07:04/);
  });
});
