// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, test } from "vitest";

import { createHintStore, type HintStore } from "./hints";
import { useToolEmptyHint } from "./use-tool-empty-hint";

afterEach(cleanup);

const memory = () => {
  let value: string | null = null;
  return {
    read: () => value,
    write: (v: string) => void (value = v),
    remove: () => void (value = null),
  };
};

function Probe({
  toolId,
  store,
  markNow,
}: {
  toolId: string;
  store: HintStore;
  markNow?: boolean;
}) {
  const text = useToolEmptyHint(toolId, { markNow }, store);
  return <p data-testid="hint">{text ?? "none"}</p>;
}

const shown = () => screen.getByTestId("hint").textContent;

describe("a tool page's one-time empty hint", () => {
  test("shows on the first visit, stays across re-renders, and is gone once the page left", () => {
    const store = createHintStore(memory());
    const page = render(<Probe toolId="file-rename" store={store} />);
    expect(shown()).toBe("可加序号；拖列表调顺序");
    page.rerender(<Probe toolId="file-rename" store={store} />);
    expect(shown()).toBe("可加序号；拖列表调顺序");
    expect(store.hasSeen("file-rename")).toBe(false);

    page.unmount();
    expect(store.hasSeen("file-rename")).toBe(true);
    render(<Probe toolId="file-rename" store={store} />);
    expect(shown()).toBe("none");
  });

  test("survives the double effects of strict mode", () => {
    const store = createHintStore(memory());
    render(
      <StrictMode>
        <Probe toolId="image-ocr" store={store} />
      </StrictMode>,
    );
    expect(shown()).toBe("拖图进来，认完导出 TXT");
  });

  test("marking at once keeps the text on the page that asked", () => {
    const store = createHintStore(memory());
    render(<Probe toolId="pdf-edit" store={store} markNow />);
    expect(store.hasSeen("pdf-edit")).toBe(true);
    expect(shown()).toBe("框一下要挡的，或盖上章");
  });

  test("switching the tool marks the one left and shows the next", () => {
    const store = createHintStore(memory());
    const page = render(<Probe toolId="pdf-merge" store={store} />);
    page.rerender(<Probe toolId="pdf-split" store={store} />);
    expect(store.hasSeen("pdf-merge")).toBe(true);
    expect(store.hasSeen("pdf-split")).toBe(false);
    expect(shown()).toBe("侧栏选按页或页码范围");
    page.rerender(<Probe toolId="pdf-merge" store={store} />);
    expect(shown()).toBe("none");
  });

  test("a reset while the page is open shows the hint again, and leaving marks it again", () => {
    const store = createHintStore(memory());
    store.markSeen("excel-merge");
    const page = render(<Probe toolId="excel-merge" store={store} />);
    expect(shown()).toBe("none");
    act(() => store.reset());
    expect(shown()).toBe("至少两本，点合并就行");
    page.unmount();
    expect(store.hasSeen("excel-merge")).toBe(true);
  });

  test("a tool without a hint shows nothing and marks nothing", () => {
    const store = createHintStore(memory());
    render(<Probe toolId="ai-hub" store={store} />).unmount();
    expect(store.hasSeen("ai-hub")).toBe(false);
  });
});
