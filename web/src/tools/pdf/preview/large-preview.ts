// Sharp page images for one open viewer: rendered once, at most a few kept, oldest out first.
import { canvasPort } from "../../../canvas/port";
import { base64, releaseCanvas, renderSinglePage } from "../render";

export const LARGE_PREVIEW_WIDTH = 2000;
export const LARGE_PREVIEW_LIMIT = 6;

export type RenderLarge = (path: string, pageNumber: number) => Promise<string>;

/** The page as a PNG data address 2000 pixels wide; the canvas is emptied at once. */
export const renderLargePreview: RenderLarge = async (path, pageNumber) => {
  const { canvas } = await renderSinglePage(path, pageNumber, LARGE_PREVIEW_WIDTH);
  try {
    const png = await canvasPort.encode(canvas, "image/png");
    if (!png) throw new Error("高清预览失败");
    return `data:image/png;base64,${base64(png)}`;
  } finally {
    releaseCanvas(canvas);
  }
};

export interface LargePreviewCache {
  /** The image if it is ready. */
  peek(path: string, pageNumber: number): string | undefined;
  /** Renders unless cached or already on its way; failures are not kept. */
  load(path: string, pageNumber: number): Promise<string>;
}

export function createLargePreviewCache(
  render: RenderLarge = renderLargePreview,
  limit = LARGE_PREVIEW_LIMIT,
): LargePreviewCache {
  const ready = new Map<string, string>();
  const pending = new Map<string, Promise<string>>();
  const keyOf = (path: string, page: number) => `${path}\u0000${page}`;
  return {
    peek: (path, page) => ready.get(keyOf(path, page)),
    load(path, page) {
      const key = keyOf(path, page);
      const hit = ready.get(key);
      if (hit !== undefined) return Promise.resolve(hit);
      const running = pending.get(key);
      if (running) return running;
      const job = render(path, page)
        .then((url) => {
          ready.set(key, url);
          while (ready.size > limit) ready.delete(ready.keys().next().value as string);
          return url;
        })
        .finally(() => pending.delete(key));
      pending.set(key, job);
      return job;
    },
  };
}
