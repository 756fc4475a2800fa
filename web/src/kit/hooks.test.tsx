// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { StrictMode, useLayoutEffect } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";

import { restoreTaskWorkspace } from "../tasks";
import { setPendingDrop, takePendingDrop } from "../workspace/handoffs";
import { PdfPage } from "../tools/pdf/page/PdfPage";
import { useDropHandoff, useWorkspaceEscapeBack } from "./hooks";
import type { FileItem } from "./uploader";

vi.mock("../shell-api", () => import("../test-support/fake-window-shell"));

afterEach(() => {
  cleanup();
  takePendingDrop("pdf-merge");
  takePendingDrop("pdf-compress");
});

const dir = mkdtempSync(join(tmpdir(), "qb-hooks-"));
const a = join(dir, "a.pdf");
writeFileSync(a, Buffer.alloc(1500));

function Receiver({ toolId, got }: { toolId: string; got: (files: FileItem[]) => void }) {
  useDropHandoff(toolId, got);
  return null;
}

describe("useDropHandoff", () => {
  test("only the matching tool takes the drop, once, with sizes", async () => {
    setPendingDrop({ toolId: "pdf-merge", paths: [a, join(dir, "missing.pdf")] });
    const other = vi.fn();
    render(<Receiver toolId="pdf-split" got={other} />);
    const got = vi.fn();
    // Strict mode mounts twice: the first mount's unfinished take is given back, not lost.
    render(
      <StrictMode>
        <Receiver toolId="pdf-merge" got={got} />
      </StrictMode>,
    );
    await waitFor(() => expect(got).toHaveBeenCalledTimes(1));
    expect(got.mock.calls[0][0].map((f: FileItem) => [f.name, f.size, f.ext, f.status])).toEqual([
      ["a.pdf", 1500, "pdf", "ready"],
      ["missing.pdf", 0, "pdf", "ready"],
    ]);
    expect(other).not.toHaveBeenCalled();
    expect(takePendingDrop("pdf-merge")).toBeUndefined();
  });
});

function EscapeBack({
  onBack,
  enabled,
  pressOnCommit = false,
}: {
  onBack: () => void;
  enabled: boolean;
  /** Presses Escape while the change commits, before the page's later effects have run. */
  pressOnCommit?: boolean;
}) {
  useWorkspaceEscapeBack(onBack, enabled);
  useLayoutEffect(() => {
    if (pressOnCommit) fireEvent.keyDown(window, { key: "Escape" });
  }, [pressOnCommit, enabled]);
  return null;
}

describe("useWorkspaceEscapeBack", () => {
  test("calls the latest callback, only while enabled", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<EscapeBack onBack={first} enabled />);
    rerender(<EscapeBack onBack={second} enabled />);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Enter" });
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
    rerender(<EscapeBack onBack={second} enabled={false} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(second).toHaveBeenCalledTimes(1);
  });

  test("a key pressed right as it is switched off does not go back", () => {
    const onBack = vi.fn();
    const { rerender } = render(<EscapeBack onBack={onBack} enabled />);
    rerender(<EscapeBack onBack={onBack} enabled={false} pressOnCommit />);
    expect(onBack).not.toHaveBeenCalled();
  });
});

describe("the PDF page", () => {
  test("its tab's name, dropped files of its type, Escape held while files are listed", async () => {
    setPendingDrop({ toolId: "pdf-compress", paths: [a, join(dir, "photo.png")] });
    const onBack = vi.fn();
    render(<PdfPage kind="compress" onBack={onBack} />);
    expect(screen.getByRole("heading", { name: "PDF 压缩" })).toBeTruthy();
    await waitFor(() => expect(screen.getByText("a.pdf")).toBeTruthy());
    expect(screen.queryByText("photo.png")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onBack).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "返回工作台" }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  test("a redone task's files arrive on its tool's tab", async () => {
    restoreTaskWorkspace({
      id: "t",
      kind: "pdf.compress",
      title: "压缩",
      inputs: [a],
      params: {},
      status: "done",
      progress: 100,
      priority: 0,
      createdAt: 1,
    });
    render(<PdfPage kind="compress" onBack={() => {}} />);
    await waitFor(() => expect(screen.getByText("a.pdf")).toBeTruthy());
  });

  test("an empty page goes back on Escape", () => {
    const onBack = vi.fn();
    render(<PdfPage kind="split" onBack={onBack} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});
