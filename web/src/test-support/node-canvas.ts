// The canvas port over @napi-rs/canvas, for Node tests: `vi.mock("<path>/canvas/port", () =>
// import("<path>/test-support/node-canvas"))`.
import { createCanvas, loadImage } from "@napi-rs/canvas";
import type { CanvasPort, PortCanvas } from "../canvas/port";

export type { CanvasPort, PortCanvas, RasterType } from "../canvas/port";

type NodeCanvas = import("@napi-rs/canvas").Canvas;

export const canvasPort: CanvasPort = {
  create: (width, height) => createCanvas(width, height) as unknown as PortCanvas,
  async encode(canvas, type, quality = 0.92) {
    const c = canvas as unknown as NodeCanvas;
    const buffer =
      type === "image/png"
        ? c.toBuffer("image/png")
        : c.toBuffer("image/jpeg", Math.round(quality * 100));
    return new Uint8Array(buffer);
  },
  async decode(bytes) {
    const img = await loadImage(Buffer.from(bytes));
    const canvas = createCanvas(img.width, img.height);
    canvas.getContext("2d").drawImage(img, 0, 0);
    return canvas as unknown as PortCanvas;
  },
};
