// Image bytes ready for pdf-lib: PNG and JPEG pass unchanged, anything else is decoded by the web
// view and re-encoded (JPEG for opaque images, PNG where JPEG would paint transparency black).
// Which path serves follows the bytes' signature, not the extension. Sizes are read from the
// header first, so a huge image is refused before anything decodes it.
import { canvasPort, type PortCanvas } from "../../canvas/port";
import { extension, fileName } from "../../output/paths";

export type Signature = "png" | "jpeg" | "webp" | "bmp" | "gif" | "other";

export const DECODE_FAILED_MESSAGE = "图片解码失败";
export const NO_CANVAS_MESSAGE = "无法创建画布";
export const ENCODE_FAILED_MESSAGE = "图片编码失败";
export const RASTER_IMAGE_EXTS = ["png", "jpg", "jpeg", "webp", "bmp"] as const;
/** Above this many pixels an image is refused: decoding it would take gigabytes. */
export const MAX_IMAGE_PIXELS = 64 * 1024 * 1024;
const REENCODE_QUALITY = 0.92;

const ascii = (b: Uint8Array, at: number, n: number) =>
  String.fromCharCode(...b.subarray(at, at + n));

export function signatureOf(b: Uint8Array): Signature {
  if (b.length >= 8 && b[0] === 0x89 && ascii(b, 1, 3) === "PNG") return "png";
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return "jpeg";
  if (b.length >= 12 && ascii(b, 0, 4) === "RIFF" && ascii(b, 8, 4) === "WEBP") return "webp";
  if (b.length >= 6 && ascii(b, 0, 4) === "GIF8") return "gif";
  if (b.length >= 2 && ascii(b, 0, 2) === "BM") return "bmp";
  return "other";
}

function jpegSize(b: Uint8Array): { width: number; height: number } | null {
  const u16 = (i: number) => (b[i] << 8) | b[i + 1];
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1];
    if (marker === 0xff) {
      i++;
      continue;
    }
    if ((marker >= 0xd0 && marker <= 0xd9) || marker === 0x01) {
      i += 2;
      continue;
    }
    const isFrame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
    if (isFrame) return { width: u16(i + 7), height: u16(i + 5) };
    i += 2 + u16(i + 2);
  }
  return null;
}

/** The pixel size a file's header declares; null when the header cannot be read. */
export function imageSize(b: Uint8Array): { width: number; height: number } | null {
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  switch (signatureOf(b)) {
    case "png":
      return b.length >= 24 && ascii(b, 12, 4) === "IHDR"
        ? { width: dv.getUint32(16), height: dv.getUint32(20) }
        : null;
    case "jpeg":
      return jpegSize(b);
    case "gif":
      return b.length >= 10
        ? { width: dv.getUint16(6, true), height: dv.getUint16(8, true) }
        : null;
    case "bmp":
      if (b.length < 26) return null;
      return dv.getUint32(14, true) === 12
        ? { width: dv.getUint16(18, true), height: dv.getUint16(20, true) }
        : { width: Math.abs(dv.getInt32(18, true)), height: Math.abs(dv.getInt32(22, true)) };
    case "webp": {
      if (b.length < 30) return null;
      const chunk = ascii(b, 12, 4);
      if (chunk === "VP8 ")
        return { width: dv.getUint16(26, true) & 0x3fff, height: dv.getUint16(28, true) & 0x3fff };
      if (chunk === "VP8L")
        return {
          width: 1 + (((b[22] & 0x3f) << 8) | b[21]),
          height: 1 + (((b[24] & 0x0f) << 10) | (b[23] << 2) | ((b[22] & 0xc0) >> 6)),
        };
      if (chunk === "VP8X")
        return {
          width: 1 + (b[24] | (b[25] << 8) | (b[26] << 16)),
          height: 1 + (b[27] | (b[28] << 8) | (b[29] << 16)),
        };
      return null;
    }
    default:
      return null;
  }
}

/** Refuses a header that declares more pixels than can be decoded safely. */
export function checkPixelBudget(b: Uint8Array, message = DECODE_FAILED_MESSAGE): void {
  const size = imageSize(b);
  if (size && size.width * size.height > MAX_IMAGE_PIXELS) throw new Error(message);
}

export function isOpaque(data: Uint8ClampedArray): boolean {
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return false;
  return true;
}

const MIME: Record<string, string> = {
  png: "image/png",
  webp: "image/webp",
  bmp: "image/bmp",
  gif: "image/gif",
};

/** The mime type to decode with: the signature's, else the extension's, else JPEG. */
export function decodeMime(bytes: Uint8Array, name: string): string {
  const sig = signatureOf(bytes);
  if (sig !== "other") return sig === "jpeg" ? "image/jpeg" : MIME[sig];
  return MIME[extension(name)] ?? "image/jpeg";
}

/** Decodes through the canvas port; the canvas is the caller's to release. */
export async function decodeImage(bytes: Uint8Array, name: string): Promise<PortCanvas> {
  checkPixelBudget(bytes);
  let canvas: PortCanvas;
  try {
    canvas = await canvasPort.decode(bytes, decodeMime(bytes, name));
  } catch {
    throw new Error(DECODE_FAILED_MESSAGE);
  }
  if (!canvas.width || !canvas.height) throw new Error(`无法读取图片尺寸：${fileName(name)}`);
  return canvas;
}

export interface RasterImage {
  bytes: Uint8Array;
  type: "png" | "jpg";
  width: number;
  height: number;
}

/** Decodes and re-encodes: JPEG 0.92 when every pixel is opaque, PNG otherwise. */
export async function reencodeImage(bytes: Uint8Array, name: string): Promise<RasterImage> {
  const canvas = await decodeImage(bytes, name);
  const { width, height } = canvas;
  try {
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error(NO_CANVAS_MESSAGE);
    const opaque = isOpaque(ctx.getImageData(0, 0, width, height).data);
    const encoded = await canvasPort
      .encode(canvas, opaque ? "image/jpeg" : "image/png", REENCODE_QUALITY)
      .catch(() => null);
    if (!encoded) throw new Error(ENCODE_FAILED_MESSAGE);
    return { bytes: encoded, type: opaque ? "jpg" : "png", width, height };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** An image file's bytes as PNG or JPEG for a watermark; `name` gives the extension. */
export async function rasterizeImageBytes(name: string, bytes: Uint8Array): Promise<RasterImage> {
  const ext = extension(name);
  if (!(RASTER_IMAGE_EXTS as readonly string[]).includes(ext)) {
    throw new Error(`不支持的图片格式「.${ext}」`);
  }
  const sig = signatureOf(bytes);
  if (sig === "png" || sig === "jpeg") {
    const size = imageSize(bytes);
    if (!size || !size.width || !size.height) throw new Error(DECODE_FAILED_MESSAGE);
    checkPixelBudget(bytes);
    return { bytes, type: sig === "png" ? "png" : "jpg", ...size };
  }
  return reencodeImage(bytes, name);
}
