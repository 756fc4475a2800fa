// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { useState } from "react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";

import { fakeShell } from "../../test-support/fake-window-shell";
import { FileDropUploader, type FileDropUploaderProps } from "./FileDropUploader";
import type { FileItem } from "./items";

vi.mock("../../shell-api", () => import("../../test-support/fake-window-shell"));

let dir: string;
const file = (name: string, bytes: number) => {
  const path = join(dir, name);
  writeFileSync(path, Buffer.alloc(bytes));
  return path;
};

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "qb-uploader-"));
});
afterEach(() => {
  cleanup();
  fakeShell.openDialog.mockClear();
});

/** The uploader with the list state a page keeps. */
function Page(props: Partial<FileDropUploaderProps> & { initial?: FileItem[] }) {
  const [files, setFiles] = useState<FileItem[]>(props.initial ?? []);
  return (
    <FileDropUploader
      {...props}
      files={files}
      onAdd={(items) => setFiles((prev) => [...prev, ...items])}
      onRemove={(id) => setFiles((prev) => prev.filter((f) => f.id !== id))}
      onReorder={(ids) => setFiles((prev) => ids.map((id) => prev.find((f) => f.id === id)!))}
    />
  );
}

const item = (name: string, extra: Partial<FileItem> = {}): FileItem => ({
  id: name,
  path: `/in/${name}`,
  name,
  size: 2048,
  ext: name.split(".").pop() ?? "",
  status: "ready",
  ...extra,
});

const rowNames = () =>
  [...document.querySelectorAll(".qb-uploader__row .qb-uploader__name")].map((e) => e.textContent);

describe("adding through the file dialog", () => {
  test("filtered by the accept set; supported files join with their real sizes", async () => {
    const a = file("a.pdf", 3 * 1024);
    const b = file("B.PDF", 500);
    fakeShell.answerDialog([a, b, file("c.png", 10)]);
    render(<Page accept="pdf" />);
    expect(screen.getByText("拖入 PDF 文件开始")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "选择文件" }));

    await waitFor(() => expect(rowNames()).toEqual(["a.pdf", "B.PDF"]));
    expect(fakeShell.openDialog).toHaveBeenCalledWith({
      multiple: true,
      filters: [{ name: "PDF", extensions: ["pdf"] }],
    });
    expect(screen.getByText("3.0 KB")).toBeTruthy();
    expect(screen.getByText("500 B")).toBeTruthy();
    expect(screen.getByText("PDF · 2")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("1 个不支持的文件已忽略");

    // The same file again through "添加": nothing joins, and the bar says why until dismissed.
    fakeShell.answerDialog(a);
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("1 个重复文件已忽略"));
    expect(rowNames()).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "关闭提示" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  test("a single-file uploader asks for one file; a missing file gets size 0", async () => {
    fakeShell.answerDialog(join(dir, "gone.png"));
    render(<Page accept="image" multiple={false} />);
    fireEvent.click(screen.getByRole("button", { name: "选择文件" }));
    await waitFor(() => expect(rowNames()).toEqual(["gone.png"]));
    expect(fakeShell.openDialog).toHaveBeenCalledWith({
      multiple: false,
      filters: [
        { name: "PNG · JPG · WEBP · BMP", extensions: ["png", "jpg", "jpeg", "webp", "bmp"] },
      ],
    });
    expect(screen.getByText("0 B")).toBeTruthy();
  });

  test("any file: no filter; a cancelled dialog changes nothing", async () => {
    fakeShell.answerDialog(null);
    render(<Page emptySecondaryAction={{ label: "从文件夹导入", onClick: () => {} }} />);
    expect(screen.getByText("拖入文件开始")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "选择文件" }));
    await waitFor(() => expect(fakeShell.openDialog).toHaveBeenCalledWith({ multiple: true }));
    expect(rowNames()).toEqual([]);
    expect(screen.getByRole("button", { name: "从文件夹导入" })).toBeTruthy();
  });
});

describe("window drops", () => {
  // The uploader spans 100..500 × 100..300 CSS px; the window's pixel ratio is 2.
  const area = { left: 100, top: 100, right: 500, bottom: 300, width: 400, height: 200 };
  const at = (x: number, y: number) => ({ x: x * 2, y: y * 2 });
  const stubLayout = () => {
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(2);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      ...area,
      x: area.left,
      y: area.top,
      toJSON: () => area,
    });
  };
  afterEach(() => {
    vi.restoreAllMocks();
    delete document.documentElement.dataset.uiScale;
  });

  test("the hint follows the pointer; only a drop over the uploader is taken", async () => {
    stubLayout();
    const a = file("drop-a.pdf", 100);
    render(<Page accept="pdf" />);
    await waitFor(() => expect(fakeShell.dragListeners()).toBe(1));

    act(() => fakeShell.drag({ type: "enter", paths: [a], position: at(50, 50) }));
    expect(screen.getByText("再往虚线框里挪挪")).toBeTruthy();
    expect(screen.getByText("侧栏和按钮那边不算哦")).toBeTruthy();
    act(() => fakeShell.drag({ type: "over", position: at(104, 150) }));
    expect(screen.getByText("再往虚线框里挪挪")).toBeTruthy();
    act(() => fakeShell.drag({ type: "over", position: at(106, 150) }));
    expect(screen.getByText("放这儿就对，松手！")).toBeTruthy();
    expect(screen.getByText("剩下的交给我")).toBeTruthy();
    // Just outside still counts once inside.
    act(() => fakeShell.drag({ type: "over", position: at(90, 150) }));
    expect(screen.getByText("放这儿就对，松手！")).toBeTruthy();

    // Released far outside: the hint said it would not count, and it does not.
    act(() => fakeShell.drag({ type: "drop", paths: [a], position: at(20, 150) }));
    expect(screen.getByText("拖入 PDF 文件开始")).toBeTruthy();
    expect(rowNames()).toEqual([]);

    act(() => fakeShell.drag({ type: "enter", paths: [a], position: at(300, 200) }));
    act(() => fakeShell.drag({ type: "drop", paths: [a], position: at(300, 200) }));
    await waitFor(() => expect(rowNames()).toEqual(["drop-a.pdf"]));

    // With files, the header carries the compact states.
    act(() => fakeShell.drag({ type: "enter", paths: [a], position: at(20, 20) }));
    expect(screen.getByText("拖进列表区就行")).toBeTruthy();
    act(() => fakeShell.drag({ type: "over", position: at(300, 200) }));
    expect(screen.getByText("松手，加进来")).toBeTruthy();
    act(() => fakeShell.drag({ type: "leave" }));
    expect(screen.queryByText("松手，加进来")).toBeNull();
  });

  test("the web view's zoom counts", async () => {
    stubLayout();
    document.documentElement.dataset.uiScale = "150";
    render(<Page accept="pdf" />);
    await waitFor(() => expect(fakeShell.dragListeners()).toBe(1));
    // 110 CSS px from the left edge of the window is 330 physical px at 150 % on ratio 2.
    act(() => fakeShell.drag({ type: "enter", paths: [], position: { x: 330, y: 450 } }));
    expect(screen.getByText("放这儿就对，松手！")).toBeTruthy();
  });

  test.each([
    ["", "正在读取文件信息…", "好嘞，正在读文件…"],
    ["with the page's hints", "正在分析 PDF…", "马上就好"],
  ])("while sizes are read, the reading texts show %s", async (name, ingesting, preparing) => {
    stubLayout();
    const hints = name ? { ingestingHint: ingesting, preparingHint: preparing } : {};
    render(<Page accept="pdf" {...hints} />);
    await waitFor(() => expect(fakeShell.dragListeners()).toBe(1));

    // A drop on the empty zone.
    let release = fakeShell.holdStats();
    const a = file("slow-a.pdf", 10);
    act(() => fakeShell.drag({ type: "drop", paths: [a], position: at(300, 200) }));
    await screen.findByText(preparing);
    release();
    await waitFor(() => expect(rowNames()).toEqual(["slow-a.pdf"]));

    // "添加" with files listed: the reading line and the header's compact state.
    release = fakeShell.holdStats();
    fakeShell.answerDialog(file("slow-b.pdf", 10));
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    await screen.findByText(ingesting);
    expect(screen.getByText("读文件中")).toBeTruthy();
    release();
    await waitFor(() => expect(rowNames()).toEqual(["slow-a.pdf", "slow-b.pdf"]));
    expect(screen.queryByText(ingesting)).toBeNull();
  });

  test("a disabled uploader takes no drop", async () => {
    const a = file("drop-b.pdf", 100);
    render(<Page accept="pdf" disabled />);
    await waitFor(() => expect(fakeShell.dragListeners()).toBe(1));
    act(() => fakeShell.drag({ type: "enter", paths: [a], position: { x: 0, y: 0 } }));
    expect(screen.queryByText("再往虚线框里挪挪")).toBeNull();
  });
});

describe("the page's texts and switches", () => {
  const two = [item("a.png"), item("b.pdf")];
  test.each<{
    name: string;
    props: Partial<FileDropUploaderProps>;
    files: FileItem[];
    shown: string[];
    hidden?: string[];
    rows?: number;
    thumbs?: number;
    zoomable?: number;
  }>([
    {
      name: "empty: the page's title, subtitle and hint",
      props: { emptyTitle: "拖入合同开始", emptySubtitle: "最多 20 份", emptyHint: "只在本机处理" },
      files: [],
      shown: ["拖入合同开始", "最多 20 份", "只在本机处理", "或"],
      hidden: ["拖入文件开始"],
    },
    {
      name: "header: the page's count, suffix, trailing content and reorder hint",
      props: {
        accept: "pdf",
        reorderable: true,
        count: 7,
        countSuffix: " 页",
        headerTrailing: <span>共 2 份</span>,
        reorderHint: "拖动排列页序",
      },
      files: two,
      shown: ["PDF · 7 页", "共 2 份", "拖动排列页序"],
      hidden: ["拖拽调整顺序，也可用 ↑↓"],
      rows: 2,
    },
    {
      name: "no file list: the header only",
      props: { accept: "pdf", reorderable: true, showFileList: false },
      files: two,
      shown: ["PDF · 2"],
      hidden: ["拖拽调整顺序，也可用 ↑↓"],
      rows: 0,
    },
    {
      name: "any file: thumbnails for images by default, each opening the viewer",
      props: {},
      files: two,
      shown: [],
      thumbs: 1,
      zoomable: 1,
    },
    {
      name: "an image set without previews",
      props: { accept: "image", showPreview: false },
      files: two,
      shown: [],
      thumbs: 0,
    },
    {
      name: "a PDF set asked for previews",
      props: { accept: "pdf", showPreview: true },
      files: two,
      shown: [],
      thumbs: 1,
    },
    {
      name: "thumbnails without the viewer",
      props: { enableImageModal: false },
      files: two,
      shown: [],
      thumbs: 1,
      zoomable: 0,
    },
  ])("$name", ({ props, files, shown, hidden = [], rows, thumbs, zoomable }) => {
    render(<FileDropUploader {...props} files={files} />);
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    for (const text of hidden) expect(screen.queryByText(text)).toBeNull();
    const count = (selector: string) => document.querySelectorAll(selector).length;
    if (rows !== undefined) expect(count(".qb-uploader__row")).toBe(rows);
    if (thumbs !== undefined) expect(count(".qb-uploader__thumb img")).toBe(thumbs);
    if (zoomable !== undefined)
      expect(screen.queryAllByTitle("点击放大预览")).toHaveLength(zoomable);
  });

  test("fill height stretches the uploader; disabled turns its buttons off", () => {
    const { container, rerender } = render(<FileDropUploader files={[]} fillHeight disabled />);
    expect(container.firstElementChild!.className).toContain("qb-uploader--fill");
    expect(screen.getByRole("button", { name: "选择文件" })).toHaveProperty("disabled", true);
    rerender(<FileDropUploader files={[item("a.pdf")]} disabled />);
    expect(container.firstElementChild!.className).not.toContain("qb-uploader--fill");
    for (const name of ["添加", "移除"])
      expect(screen.getByRole("button", { name })).toHaveProperty("disabled", true);
  });
});

describe("rows", () => {
  test("details, status and removal", () => {
    render(
      <Page
        initial={[
          item("a.pdf", { pageCount: 12 }),
          item("b.pdf", { status: "processing" }),
          item("c.pdf", { status: "error", error: "文件已损坏" }),
        ]}
      />,
    );
    expect(screen.getByText("2.0 KB · 12 页")).toBeTruthy();
    expect(screen.getByText("分析中…")).toBeTruthy();
    expect(screen.getByText("文件已损坏").className).toBe("qb-uploader__error");
    expect(screen.getByRole("img", { name: "处理中" })).toBeTruthy();
    expect(screen.getByText("/in/a.pdf")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "移除" })[1]);
    expect(rowNames()).toEqual(["a.pdf", "c.pdf"]);
  });

  test("arrow keys move the focused row by one and keep the focus on it", () => {
    render(<Page reorderable initial={[item("a.pdf"), item("b.pdf"), item("c.pdf")]} />);
    expect(screen.getByText("拖拽调整顺序，也可用 ↑↓")).toBeTruthy();
    const row = screen.getByRole("listitem", { name: "1. a.pdf" });
    row.focus();
    fireEvent.keyDown(row, { key: "ArrowDown" });
    expect(rowNames()).toEqual(["b.pdf", "a.pdf", "c.pdf"]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(rowNames()).toEqual(["b.pdf", "c.pdf", "a.pdf"]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(rowNames()).toEqual(["b.pdf", "c.pdf", "a.pdf"]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(rowNames()).toEqual(["b.pdf", "a.pdf", "c.pdf"]);
    expect((document.activeElement as HTMLElement).dataset.rowId).toBe("a.pdf");
  });

  // Rows of 40 px, 4 px apart.
  function renderThreeRows() {
    render(<Page reorderable initial={[item("a.pdf"), item("b.pdf"), item("c.pdf")]} />);
    for (const [i, el] of document.querySelectorAll<HTMLElement>("[data-row-id]").entries()) {
      const top = i * 44;
      vi.spyOn(el, "getBoundingClientRect").mockReturnValue({
        top,
        bottom: top + 40,
        left: 0,
        right: 300,
        x: 0,
        y: top,
        width: 300,
        height: 40,
        toJSON: () => ({}),
      });
    }
  }
  // jsdom has no PointerEvent: mouse events of the pointer types carry the coordinates.
  const pointerEvent = (type: string, clientY: number) =>
    new MouseEvent(type, { bubbles: true, button: 0, clientX: 10, clientY });
  const pointer = (target: Element | Window, type: string, clientY: number) =>
    fireEvent(target, pointerEvent(type, clientY));

  test("a row dragged past 5 px lands by the middle of the row under the pointer", () => {
    renderThreeRows();
    const [first] = screen.getAllByRole("listitem");
    pointer(first, "pointerdown", 20);
    pointer(window, "pointermove", 23);
    expect(first.className).not.toContain("dragging");
    pointer(window, "pointermove", 120);
    expect(first.className).toContain("dragging");
    expect(screen.getAllByRole("listitem")[2].className).toContain("drop-after");
    pointer(window, "pointerup", 120);
    expect(rowNames()).toEqual(["b.pdf", "c.pdf", "a.pdf"]);

    // Pressing "移除" never starts a drag.
    const [, second] = screen.getAllByRole("listitem");
    pointer(screen.getAllByRole("button", { name: "移除" })[1], "pointerdown", 60);
    pointer(window, "pointermove", 0);
    expect(second.className).not.toContain("dragging");
  });

  test("a release that comes before the moves are rendered drops where the pointer last was", () => {
    renderThreeRows();
    const [, , third] = screen.getAllByRole("listitem");
    pointer(third, "pointerdown", 108);
    // A busy page renders once after the whole gesture.
    act(() => {
      for (const y of [80, 40, 2]) window.dispatchEvent(pointerEvent("pointermove", y));
      window.dispatchEvent(pointerEvent("pointerup", 2));
    });
    expect(rowNames()).toEqual(["c.pdf", "a.pdf", "b.pdf"]);
  });

  test("the hover estimate: loading, then the size with what it saves", () => {
    const start = vi.fn();
    const { rerender } = render(
      <FileDropUploader
        files={[item("p.png", { size: 1000 })]}
        hoverEstimate={() => ({ loading: true })}
        onHoverEstimateStart={start}
      />,
    );
    fireEvent.mouseEnter(screen.getByRole("listitem"));
    expect(start).toHaveBeenCalledTimes(1);
    expect(screen.getByText("预估")).toBeTruthy();
    const estimate = (bytes: number) =>
      rerender(
        <FileDropUploader
          files={[item("p.png", { size: 1000 })]}
          hoverEstimate={() => ({ bytes })}
        />,
      );
    estimate(600);
    expect(screen.getByText("600 B").title).toBe("预计可减 40%");
    estimate(1200);
    expect(screen.getByText("1.2 KB").title).toBe("预计压缩后体积");
  });

  test("images open in the viewer, which steps with the arrow keys and closes on Escape", () => {
    const pageEscape = vi.fn();
    window.addEventListener("keydown", pageEscape);
    render(<Page initial={[item("a.png"), item("doc.pdf"), item("b.jpg")]} />);
    const thumbs = screen.getAllByTitle("点击放大预览");
    expect(thumbs).toHaveLength(2);
    const img = thumbs[0].querySelector("img")!;
    expect([img.getAttribute("loading"), img.getAttribute("decoding")]).toEqual(["lazy", "async"]);

    fireEvent.click(thumbs[0]);
    const viewer = screen.getByRole("dialog", { name: "a.png" });
    expect(viewer.textContent).toContain("1 / 2");
    expect(screen.getByRole("button", { name: "上一张" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByRole("dialog", { name: "b.jpg" }).textContent).toContain("2 / 2");
    fireEvent.click(screen.getByRole("button", { name: "上一张" }));
    expect(screen.getByRole("dialog", { name: "a.png" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(pageEscape).not.toHaveBeenCalled();
    window.removeEventListener("keydown", pageEscape);
  });

  test("PDF lists show file icons, not thumbnails", () => {
    render(<Page accept="pdf" initial={[item("a.png")]} />);
    expect(screen.queryByTitle("点击放大预览")).toBeNull();
  });
});
