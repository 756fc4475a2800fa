import { afterAll, beforeAll, describe, expect, test } from "vitest";

import type { MascotMessage } from "../app/seams";
import { openDatabase } from "../db/open";
import { readAllSettings } from "../db/settings-table";
import { defaultWatcher, type FolderWatcher } from "../folder-watch/watchers";
import { createSettingsStore } from "../settings/store";
import { startShellHost, type ShellHost } from "../test-support/shell-host";
import { getWorkflow } from "./definitions";
import { bindWorkflowToFolder } from "./binding";
import { resolveRoute } from "./user-routes";

let host: ShellHost;
let n = 0;
beforeAll(async () => {
  host = await startShellHost();
});
afterAll(() => host?.stop());

/** A settings store on its own database, seeded with `rows` (JSON values by key). */
async function settingsWith(rows: Record<string, unknown>) {
  const db = await openDatabase(await host.sql(`sqlite:binding-${++n}.db`, "main"), {
    recoverInterrupted: false,
  });
  await readAllSettings(db);
  for (const [key, value] of Object.entries(rows))
    await db.execute("INSERT INTO app_settings (key, value) VALUES ($1, $2)", [
      key,
      JSON.stringify(value),
    ]);
  const store = createSettingsStore({
    database: async () => db,
    runningVersion: async () => "1.19.0",
  });
  await store.init();
  const stored = async () => Object.fromEntries(await readAllSettings(db));
  return { store, stored };
}

const watched = (over: Partial<FolderWatcher> = {}): FolderWatcher => ({
  ...defaultWatcher("fw-a"),
  path: "/home/u/收件",
  ...over,
});

describe("binding a workflow to an automatic folder", () => {
  const userPreset = { id: "user-1700000000000", name: "我的角标", regions: [] };
  const cases: {
    name: string;
    workflow: Parameters<typeof bindWorkflowToFolder>[0];
    rows: Record<string, unknown>;
    picked?: string | null;
    said: MascotMessage;
    watchers?: Partial<FolderWatcher>[];
    enabled?: boolean;
  }[] = [
    {
      name: "a guided compression is refused",
      workflow: getWorkflow("scan-ocr-prep"),
      rows: { "folderWatch.watchers": [watched()] },
      said: { mood: "sad", message: "这条后面还有步骤，还不能整条自动" },
    },
    {
      name: "a step that needs the user is refused",
      workflow: getWorkflow("office-excel-csv"),
      rows: { "folderWatch.watchers": [watched()] },
      said: { mood: "sad", message: "这条还得你自己点一下，还不能自动" },
    },
    {
      name: "PDF compression takes the first watcher and switches the folders on",
      workflow: resolveRoute({
        id: "ur_1",
        baseWorkflowId: "office-compress",
        title: "压合同",
        preset: {},
        toolOverrides: { pdfCompressLevel: "strong" },
        createdAt: 1,
        updatedAt: 1,
      })!,
      rows: {
        "folderWatch.enabled": false,
        "folderWatch.watchers": [watched(), watched({ id: "fw-b", path: "/b" })],
      },
      said: {
        mood: "happy",
        message: "「压合同」绑上了 · 只会自动：压小 PDF · 结果放「办公输出」· 丢一张进去试一下",
      },
      watchers: [
        {
          id: "fw-a",
          path: "/home/u/收件",
          action: "pdf.compress",
          outputSubdir: "办公输出",
          boundFromRoute: "压合同",
          pdfCompressLevel: "strong",
          imageCompressLevel: "standard",
        },
        { id: "fw-b", path: "/b", action: "image.compress" },
      ],
      enabled: true,
    },
    {
      name: "smart clean-up takes the user's first mark preset",
      workflow: getWorkflow("operation-clear-badge-smart"),
      rows: {
        "folderWatch.watchers": [watched()],
        "imageCleanup.userPresets": [userPreset],
      },
      said: {
        mood: "happy",
        message:
          "「清角标 · 智能版」绑上了 · 只会自动：按标记去角标 · 结果放「清角标」· 丢一张进去试一下",
      },
      watchers: [{ action: "image.cleanup.preset", presetId: userPreset.id }],
      enabled: true,
    },
    {
      name: "smart clean-up without own presets takes the first built-in; no folder asks for one",
      workflow: getWorkflow("operation-clear-badge-smart"),
      rows: {},
      picked: "/home/u/角标图",
      said: {
        mood: "happy",
        message:
          "「清角标 · 智能版」绑上了 · 只会自动：按标记去角标 · 结果放「清角标」· 丢一张进去试一下",
      },
      watchers: [{ id: "fw-default", path: "/home/u/角标图", presetId: "corner-br" }],
      enabled: true,
    },
    {
      name: "a cancelled folder dialog binds nothing",
      workflow: getWorkflow("dev-readme-images"),
      rows: {},
      picked: null,
      said: { mood: "sad", message: "先选一个要看着的文件夹" },
    },
  ];

  test.each(cases)("$name", async (c) => {
    const { store, stored } = await settingsWith(c.rows);
    const before = await stored();
    const said: MascotMessage[] = [];
    let asked = 0;
    const ok = await bindWorkflowToFolder(c.workflow, {
      settings: store,
      pickFolder: async () => {
        asked++;
        return c.picked ?? null;
      },
      say: (m) => said.push(m),
    });
    expect(said).toEqual([c.said]);
    expect(ok).toBe(c.said.mood === "happy");
    expect(asked).toBe(c.picked !== undefined ? 1 : 0);
    const after = await stored();
    if (!c.watchers) {
      expect(after).toEqual(before);
      return;
    }
    const rows = after["folderWatch.watchers"] as FolderWatcher[];
    expect(rows).toHaveLength(c.watchers.length);
    c.watchers.forEach((w, i) => expect(rows[i]).toMatchObject(w));
    expect(after["folderWatch.enabled"]).toBe(c.enabled);
  });
});
