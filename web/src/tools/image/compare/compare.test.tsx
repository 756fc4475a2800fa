// @vitest-environment jsdom
// The comparison's states when an image fails, and the large view's keys. Loads and failures are
// fired by hand: jsdom loads no images.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import { ImageCleanupCompare } from "./ImageCleanupCompare";
import { versionedAssetUrl } from "./asset";

vi.mock("../../../shell-api", () => ({
  convertFileSrc: (path: string) => `http://asset.localhost/${encodeURIComponent(path)}`,
  invoke: async (command: string, args: { path: string }) => {
    if (command !== "file_stat") throw new Error(command);
    if (args.path.includes("missing")) throw new Error("文件不存在");
    return { size: 10, modifiedMs: 7 };
  },
}));

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get: () => 408,
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get: () => 308,
  });
});
afterEach(cleanup);

const images = () => {
  const [after, before] = [...document.querySelectorAll("img")];
  return { after, before };
};
const loaded = (img: HTMLImageElement, width: number, height: number) => {
  Object.defineProperty(img, "naturalWidth", { value: width });
  Object.defineProperty(img, "naturalHeight", { value: height });
  fireEvent.load(img);
};

async function mount(before: string, after: string) {
  render(<ImageCleanupCompare beforePath={before} afterPath={after} fileName="a.png" />);
  await vi.waitFor(() => expect(document.querySelectorAll("img")).toHaveLength(2));
  return images();
}

describe("ImageCleanupCompare", () => {
  it("loads each image with its file's version, and a missing one without", async () => {
    const { before, after } = await mount("/p/a.png", "/p/missing.png");
    expect(before.getAttribute("src")).toBe(versionedAssetUrl("/p/a.png", "10-7"));
    expect(after.getAttribute("src")).toBe("http://asset.localhost/%2Fp%2Fmissing.png");
  });

  it("keeps waiting without a frame when the source fails", async () => {
    const { before, after } = await mount("/p/missing.png", "/p/b.png");
    fireEvent.error(before);
    loaded(after, 40, 30);
    expect(screen.getByText("马上好…")).toBeTruthy();
    expect(screen.getByRole("slider", { hidden: true }).style.visibility).toBe("hidden");
  });

  it("still lays out the slider when the result fails, at whole pixels inside the container", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const { before, after } = await mount("/p/a.png", "/p/missing.png");
      loaded(before, 1000, 600);
      fireEvent.error(after);
      const slider = screen.getByRole("slider", { name: "前后对比：左原图，右处理后" });
      expect(slider.style.width).toBe("400px");
      expect(slider.style.height).toBe("240px");
      expect(screen.getByText("弄好了")).toBeTruthy();
      expect(slider.getAttribute("aria-busy")).toBe("true");
      await act(async () => vi.advanceTimersByTimeAsync(320));
      expect(screen.queryByText("弄好了")).toBeNull();
      await act(async () => vi.advanceTimersByTimeAsync(2000));
      expect(slider.getAttribute("aria-valuenow")).toBe("45");
      expect(slider.getAttribute("aria-busy")).toBe("false");
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts over for a new pair of paths", async () => {
    const { rerender } = render(<ImageCleanupCompare beforePath="/p/a.png" afterPath="/p/b.png" />);
    await vi.waitFor(() => expect(document.querySelectorAll("img")).toHaveLength(2));
    const first = images();
    loaded(first.before, 10, 10);
    loaded(first.after, 10, 10);
    expect(screen.getByText("弄好了")).toBeTruthy();
    rerender(<ImageCleanupCompare beforePath="/p/a.png" afterPath="/p/c.png" />);
    expect(screen.queryByText("弄好了")).toBeNull();
    expect(screen.getByText("马上好…")).toBeTruthy();
    expect(screen.getByRole("slider", { hidden: true }).getAttribute("aria-valuenow")).toBe("0");
  });
});
