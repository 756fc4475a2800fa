// JPEG files with metadata blocks of known content, for the tests that must see them dropped.
import { readFileSync, writeFileSync } from "node:fs";

/** An ICC profile shipped by Debian (ghostscript). */
export const ICC = "/usr/share/color/icc/ghostscript/srgb.icc";

/** A JPEG with an EXIF block (orientation `orientation`) and an ICC profile spliced in. */
export function jpegWithMetadata(path, orientation) {
  const body = readFileSync(path);
  const tiff = Buffer.from([
    0x49,
    0x49,
    0x2a,
    0x00,
    0x08,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    0x12,
    0x01,
    0x03,
    0x00,
    0x01,
    0x00,
    0x00,
    0x00,
    orientation,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
  ]);
  const exif = Buffer.concat([Buffer.from("Exif\0\0"), tiff]);
  const icc = readFileSync(ICC);
  const iccBody = Buffer.concat([
    Buffer.from("ICC_PROFILE\0"),
    Buffer.from([1, 1]),
    icc,
  ]);
  const segment = (marker, payload) => {
    const len = Buffer.alloc(2);
    len.writeUInt16BE(payload.length + 2);
    return Buffer.concat([Buffer.from([0xff, marker]), len, payload]);
  };
  writeFileSync(
    path,
    Buffer.concat([
      body.subarray(0, 2),
      segment(0xe1, exif),
      segment(0xe2, iccBody),
      body.subarray(2),
    ]),
  );
  return path;
}
