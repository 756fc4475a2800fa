// The EXIF orientation of a JPEG file, read from its APP1 block without decoding the image.

const readU16 = (b: Uint8Array, at: number, little: boolean) =>
  little ? b[at] | (b[at + 1] << 8) : (b[at] << 8) | b[at + 1];
const readU32 = (b: Uint8Array, at: number, little: boolean) =>
  little
    ? (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0
    : ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;

function orientationInTiff(b: Uint8Array, start: number, end: number): number {
  if (end - start < 8) return 1;
  const order = String.fromCharCode(b[start], b[start + 1]);
  if (order !== "II" && order !== "MM") return 1;
  const little = order === "II";
  const ifd = start + readU32(b, start + 4, little);
  if (ifd + 2 > end) return 1;
  const count = readU16(b, ifd, little);
  for (let i = 0; i < count; i++) {
    const entry = ifd + 2 + i * 12;
    if (entry + 12 > end) return 1;
    if (readU16(b, entry, little) === 0x0112) {
      const value = readU16(b, entry + 8, little);
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

/** 1..8; 1 when the file names none (or is not a JPEG). */
export function jpegOrientation(b: Uint8Array): number {
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return 1;
  let at = 2;
  while (at + 4 <= b.length && b[at] === 0xff) {
    const marker = b[at + 1];
    // Start of scan or end of image: no metadata follows.
    if (marker === 0xda || marker === 0xd9) return 1;
    const length = (b[at + 2] << 8) | b[at + 3];
    const body = at + 4;
    const end = Math.min(b.length, at + 2 + length);
    if (
      marker === 0xe1 &&
      end - body >= 6 &&
      String.fromCharCode(...b.subarray(body, body + 4)) === "Exif"
    ) {
      return orientationInTiff(b, body + 6, end);
    }
    at += 2 + length;
  }
  return 1;
}
