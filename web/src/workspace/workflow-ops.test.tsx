// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { pageSeams } from "../app/seams";
import { applyPendingPreset } from "../output/workflow-preset";
import { installWorkflowSeams } from "../workflows/install";
import { pendingWorkflowStore } from "../workflows/pending";
import { userRoutesStore } from "../workflows/user-routes";
import { takePendingToolHandoff } from "./handoffs";
import { createWorkspaceOps, nextState, type WorkspaceState } from "./Workspace";

function harness() {
  let state: WorkspaceState = { view: "home", handoffs: {} };
  const ops = createWorkspaceOps((next) => (state = nextState(state, next)), {
    platform: "Linux x86_64",
    recordToolUse: () => {},
    converterInstalled: async () => false,
    onDragDropEvent: async () => () => {},
  });
  return { ops, state: () => state };
}

const banner = (toolId: string, hasInput = false, taskDone = false) =>
  render(<>{pageSeams.renderWorkflowBanner({ toolId, hasInput, taskDone })}</>);

beforeEach(() => {
  installWorkflowSeams();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  pendingWorkflowStore.clear();
});

describe("starting workflows", () => {
  it("opens the first tool with the workflow pending, its preset and its banner", () => {
    const h = harness();
    h.ops.openWorkflow("admin-merge");
    expect(h.state().view).toBe("pdf.merge");
    expect(applyPendingPreset("/home/u/Desktop/砚帆", "ymd")?.outputDir).toBe(
      "/home/u/Desktop/砚帆/行政文档",
    );
    banner("pdf-merge", true);
    expect(screen.getByText("航线进行中")).toBeTruthy();
    expect(screen.getByText("文档合并")).toBeTruthy();
    expect(screen.getByText("拖入 PDF").closest("li")?.dataset.state).toBe("completed");
    expect(screen.getByText("排好顺序").closest("li")?.dataset.state).toBe("current");
  });

  it("back, home and the workflows view each end it; the next tool shows no banner", () => {
    const h = harness();
    for (const leave of [h.ops.back, h.ops.openWorkflows]) {
      h.ops.openWorkflow("admin-merge");
      expect(pendingWorkflowStore.get()?.id).toBe("admin-merge");
      leave();
      expect(pendingWorkflowStore.get()).toBeUndefined();
      h.ops.openTool("pdf-merge");
      expect(banner("pdf-merge").container.textContent).toBe("");
      expect(applyPendingPreset("/d", "ymd")).toBeUndefined();
      cleanup();
    }
  });

  it("the banner's close button ends it", () => {
    const h = harness();
    h.ops.openWorkflow("operation-clear-badge-smart");
    banner("image-cleanup");
    expect(screen.getByText(/已切到抹掉/)).toBeTruthy();
    fireEvent.click(screen.getByTitle("退出航线引导"));
    expect(pendingWorkflowStore.get()).toBeUndefined();
    expect(screen.queryByText("航线进行中")).toBeNull();
  });

  it("a saved route starts its base's tool with its own subfolder; unknown ids start nothing", () => {
    const h = harness();
    const saved = userRoutesStore.save({
      baseWorkflowId: "scan-ocr-prep",
      title: "",
      outputSubdir: "我的扫描",
      outputNameTemplate: "",
      toolOverrides: { imageCompressLevel: "standard" },
    });
    h.ops.openWorkflow(saved.id);
    expect(h.state().view).toBe("image.compress");
    expect(pageSeams.workflowPageSetup("image-compress")).toMatchObject({
      compressLevel: "standard",
      handoffs: [{ target: "image-ocr", label: "开始识别" }],
    });
    expect(applyPendingPreset("/d", "ymd")?.outputDir).toBe("/d/我的扫描");
    act(() => pendingWorkflowStore.clear());
    h.ops.openWorkflow("ur_missing");
    expect(h.state().view).toBe("image.compress");
    expect(pendingWorkflowStore.get()).toBeUndefined();
  });
});

describe("carrying a compression's results on", () => {
  const paths = ["/out/a-压缩.jpg", "/out/b-压缩.jpg"];
  const cases: [string, boolean, Partial<WorkspaceState>, string | null][] = [
    [
      "pdf-img2pdf",
      true,
      { view: "pdf.images", handoffs: { pdfImages: paths, outputDir: "/out" } },
      null,
    ],
    [
      "doc-layout",
      true,
      { view: "doc.markdown", handoffs: { markdown: paths, outputDir: "/out" } },
      null,
    ],
    ["image-ocr", true, { view: "ocr", handoffs: { ocr: paths } }, null],
    ["image-to-pdf", false, { view: "pdf.images", handoffs: {} }, "image-to-pdf"],
    ["file-rename", false, { view: "file.rename", handoffs: {} }, "file-rename"],
  ];
  it.each(cases)("%s (from a workflow: %s)", (target, fromWorkflow, want, pendingFor) => {
    const h = harness();
    h.ops.openImageCompressHandoff({
      target,
      compressOutputPaths: paths,
      outputDir: "/out",
      fromWorkflow,
      ...(target === "file-rename" && {
        renameRulePatch: { replaceFrom: "-压缩", replaceTo: "", useSequence: false },
      }),
    });
    expect(h.state()).toMatchObject(want);
    const pending = pendingFor ? takePendingToolHandoff(pendingFor) : undefined;
    if (pendingFor) expect(pending).toMatchObject({ filePaths: paths, outputDir: "/out" });
    if (target === "file-rename") expect(pending?.renameRulePatch).toMatchObject({ replaceTo: "" });
  });
});
