import { describe, expect, test } from "vitest";

import type { TaskRecord } from "../db/tasks";
import {
  canRedoTask,
  restoreImageCompressSettings,
  restorePdfSettings,
  restoreRenameSettings,
  restoreTaskWorkspace,
  takePendingRedo,
} from "./redo";

const done = (
  kind: string,
  params: Record<string, unknown> = {},
  inputs = ["/in/a.pdf"],
): TaskRecord => ({
  id: "t",
  kind,
  title: kind,
  inputs,
  params,
  status: "done",
  progress: 100,
  priority: 0,
  createdAt: 1,
});

describe("redo", () => {
  test("only finished tasks with inputs of a known kind other than the bundle", () => {
    expect(canRedoTask(done("pdf.merge"))).toBe(true);
    expect(canRedoTask(done("pdf.bundle"))).toBe(false);
    expect(canRedoTask(done("pdf.merge", {}, []))).toBe(false);
    expect(canRedoTask({ ...done("pdf.merge"), status: "failed" })).toBe(false);
    expect(canRedoTask(done("made.up"))).toBe(false);
  });

  test("the hand-over goes to the task's tool only, once, without secrets", () => {
    expect(
      restoreTaskWorkspace(done("office.toPdf", { officeToolId: "ppt-to-pdf", userPassword: "x" })),
    ).toBe("ppt-to-pdf");
    expect(takePendingRedo("word-to-pdf")).toBeUndefined();
    expect(takePendingRedo("ppt-to-pdf")).toEqual({
      toolId: "ppt-to-pdf",
      filePaths: ["/in/a.pdf"],
      params: { officeToolId: "ppt-to-pdf" },
    });
    expect(takePendingRedo("ppt-to-pdf")).toBeUndefined();
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      "out-of-set and wrong types are left out",
      { imageScale: 2.5, rotateBy: 45, compressLevel: "max", watermarkTiled: "yes" },
      {},
    ],
    [
      "jpg reads as jpeg",
      { imageFormat: "jpg", imageScale: 3, rotateBy: 270 },
      { imageFormat: "jpeg", imageScale: 3, rotateBy: 270 },
    ],
    [
      "an output path gives folder and name",
      { outputDir: "/x", outputPath: "/out/sub/合并.pdf" },
      { outputDir: "/out/sub", outputName: "合并.pdf" },
    ],
    [
      "range from both ends",
      { pageRangeStart: 2, pageRangeEnd: "5" },
      { pageRangeStart: 2, pageRangeEnd: "5", pageRangeExpr: "2-5" },
    ],
    [
      "range of one page",
      { pageRangeStart: "3", pageRangeEnd: "3" },
      { pageRangeStart: "3", pageRangeEnd: "3", pageRangeExpr: "3" },
    ],
    [
      "empty range",
      { pageRangeStart: "", pageRangeEnd: "" },
      { pageRangeStart: "", pageRangeEnd: "", pageRangeExpr: "1" },
    ],
    [
      "expression wins",
      { pageRangeExpr: "1,3,5-8", pageRangeStart: 2 },
      { pageRangeExpr: "1,3,5-8", pageRangeStart: 2 },
    ],
    ["page order only as numbers", { pageIndices: [2, "1"] }, {}],
  ])("PDF settings: %s", (_name, params, want) => {
    expect(restorePdfSettings(params)).toEqual(want);
  });

  test("image compression and rename settings", () => {
    expect(
      restoreImageCompressSettings({ targetBytes: 1000, compressLevel: "custom", jpegQuality: 80 }),
    ).toEqual({
      targetBytes: null,
      compressLevel: "custom",
      jpegQuality: 80,
    });
    expect(restoreImageCompressSettings({ targetBytes: 2048, forceWebp: true })).toEqual({
      targetBytes: 2048,
      forceWebp: true,
    });
    const rule = { pattern: "{name}-{n}" };
    expect(restoreRenameSettings({ renameRule: rule }).renameRule).toBe(rule);
    expect(restoreRenameSettings({ renameRule: "x" })).toEqual({});
  });
});
