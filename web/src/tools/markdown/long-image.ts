// The document drawn as one long image: rendered into a hidden container at the export width,
// every image waited for (a broken one replaced and counted), then drawn at twice the pixels.
import { ARTICLE_SHEET, type Theme } from "./sheet";
import { EXPORT_PIXEL_RATIO, EXPORT_WIDTH, IMAGE_WAIT_MS } from "./document";

export const BROKEN_IMAGE_TEXT = "（这张图打不开，已跳过）";
export const MISSING_NODE = "预览节点丢失";

export const backgroundOf = (theme: Theme) => (theme === "dark" ? "#0a0a0a" : "#ffffff");
export const backgroundLevel = (theme: Theme) => (theme === "dark" ? 10 : 255);

function waitForImage(img: HTMLImageElement, ms: number): Promise<boolean> {
  if (img.complete) return Promise.resolve(img.naturalWidth > 0);
  return new Promise((resolve) => {
    const done = (ok: boolean) => {
      clearTimeout(timer);
      img.removeEventListener("load", onLoad);
      img.removeEventListener("error", onError);
      resolve(ok);
    };
    const onLoad = () => done(img.naturalWidth > 0);
    const onError = () => done(false);
    const timer = setTimeout(() => done(false), ms);
    img.addEventListener("load", onLoad);
    img.addEventListener("error", onError);
  });
}

/** Replaces every image that does not load in time; answers how many were replaced. */
export async function settleImages(root: HTMLElement, ms = IMAGE_WAIT_MS): Promise<number> {
  const images = [...root.querySelectorAll("img")];
  const loaded = await Promise.all(images.map((img) => waitForImage(img, ms)));
  let broken = 0;
  images.forEach((img, i) => {
    if (loaded[i]) return;
    broken++;
    const p = document.createElement("p");
    p.textContent = BROKEN_IMAGE_TEXT;
    img.replaceWith(p);
  });
  return broken;
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

export interface LongImage {
  canvas: HTMLCanvasElement;
  brokenImages: number;
}

/** Draws the rendered article; the hidden container is always removed. */
export async function drawLongImage(
  rendered: string,
  theme: Theme,
  afterMount?: (article: HTMLElement) => Promise<void>,
): Promise<LongImage> {
  const { toCanvas } = await import("html-to-image");
  // The holder is off screen; the article inside keeps a plain position, so the copy that is
  // drawn carries no offset.
  const holder = document.createElement("div");
  holder.setAttribute("aria-hidden", "true");
  holder.style.cssText = "position:fixed;left:-100000px;top:0;pointer-events:none;";
  const style = document.createElement("style");
  style.textContent = ARTICLE_SHEET[theme];
  const article = document.createElement("article");
  article.className = "markdown-preview";
  article.dataset.theme = theme;
  article.style.cssText = `width:${EXPORT_WIDTH}px;box-sizing:border-box;padding:48px 32px;font-size:14px;line-height:1.7;`;
  article.innerHTML = rendered;
  holder.append(style, article);
  document.body.appendChild(holder);
  try {
    await afterMount?.(article);
    const brokenImages = await settleImages(article);
    await nextFrame();
    if (!article.isConnected) throw new Error(MISSING_NODE);
    const options = { backgroundColor: backgroundOf(theme), width: EXPORT_WIDTH, cacheBust: false };
    // WebKit draws the first picture of a page before its images are decoded: a small warm-up
    // draw makes the real one whole.
    await toCanvas(article, { ...options, pixelRatio: 0.1 });
    const canvas = await toCanvas(article, { ...options, pixelRatio: EXPORT_PIXEL_RATIO });
    return { canvas, brokenImages };
  } finally {
    holder.remove();
  }
}

/** A canvas as bytes of `type`; a canvas that answers another type is an error, never written. */
export async function canvasBytes(
  canvas: HTMLCanvasElement,
  type: "image/png" | "image/jpeg",
  quality?: number,
): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, type, quality));
  if (!blob) throw new Error("canvas 无法导出图片");
  if (blob.type !== type) throw new Error(`canvas 导出的格式不对（${blob.type || "未知"}）`);
  return new Uint8Array(await blob.arrayBuffer());
}
