// Canvases behind one small port, so pixel work stays pure functions over RGBA and runs the same
// in the web view and in Node tests (where the port is swapped for a native canvas).

export type RasterType = "image/png" | "image/jpeg";

/** The part of a canvas the tools use; both HTML canvases and Node canvases fit it. */
export interface PortCanvas {
  width: number;
  height: number;
  getContext(type: "2d"): CanvasRenderingContext2D | null;
}

export interface CanvasPort {
  create(width: number, height: number): PortCanvas;
  /** The canvas as a PNG or JPEG file; null when the engine gives no such image. */
  encode(canvas: PortCanvas, type: RasterType, quality?: number): Promise<Uint8Array | null>;
  /** An image file drawn at its natural size on a new canvas; rejects when it cannot decode. */
  decode(bytes: Uint8Array, mime: string): Promise<PortCanvas>;
}

function blobOf(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

export const canvasPort: CanvasPort = {
  create(width, height) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
  async encode(canvas, type, quality) {
    const blob = await blobOf(canvas as HTMLCanvasElement, type, quality);
    // Engines answer another type for one they cannot write: never trust the asked type.
    if (!blob || blob.type !== type) return null;
    return new Uint8Array(await blob.arrayBuffer());
  },
  async decode(bytes, mime) {
    const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
    try {
      const img = new Image();
      img.src = url;
      await img.decode();
      const canvas = this.create(img.naturalWidth, img.naturalHeight);
      canvas.getContext("2d")?.drawImage(img, 0, 0);
      return canvas;
    } finally {
      URL.revokeObjectURL(url);
    }
  },
};
