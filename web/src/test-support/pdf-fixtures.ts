// The PDF and image fixtures of the PDF tests, made afresh in a temporary folder: text pages
// written with pdf-lib, then qpdf (rotation, encryption), img2pdf (an image-only "scan") and
// hand-written bytes (a predefined-CMap page, an EXIF-rotated JPEG, damaged files). Node only.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { degrees, PDFDocument, PDFName, PDFString, StandardFonts } from "@cantoo/pdf-lib";
import { createCanvas, loadImage } from "@napi-rs/canvas";

export interface PdfFixtures {
  dir: string;
  /** 3 pages "Alpha page N SECRETN", A4. */
  alpha: string;
  /** 2 pages "Beta page N SECRETN", US letter. */
  beta: string;
  /** 12 pages "Report page N", titled "Quarterly report", named report.pdf. */
  report: string;
  /** alpha with its first page turned to 270°. */
  rotated: string;
  /** One page whose CropBox is a part of its MediaBox. */
  cropped: string;
  /** alpha encrypted (AES-256) with user password "user". */
  encryptedUser: string;
  /** alpha encrypted (AES-256) with an empty user password (permissions only). */
  encryptedEmpty: string;
  /** alpha cut in half. */
  truncated: string;
  /** 4 KB of random bytes named .pdf. */
  garbage: string;
  /** An image-only page made by img2pdf from a 400 × 300 PNG. */
  scan: string;
  /** One page "发票号码" in an unembedded font with the predefined CMap UniGB-UCS2-H. */
  cmap: string;
  /** A 64 × 32 JPEG whose EXIF orientation is 6 (shown turned 90° clockwise). */
  exif6: string;
  /** A 100 × 100 PNG. */
  png100: string;
  /** A plain 120 × 80 JPEG. */
  jpeg: string;
  /** One A4 page "Turned page" with /Rotate 90, and the same with /Rotate 270. */
  turned90: string;
  turned270: string;
  /** One A4 page "Offset crop" whose CropBox starts at (50, 300) and measures 400 × 500. */
  offsetCrop: string;
  /**
   * Two A4 pages: the first holds "FORMTEXT", a filled text field "FIELDSECRET" and a link
   * over "LINKWORD" to a URI with "LINKSECRET"; the second "KEPTTEXT" and a link to page 1.
   */
  form: string;
  /** A landscape page (842 × 595). */
  landscape: string;
}

async function textPdf(
  line: (page: number) => string,
  pages: number,
  size: [number, number],
  title?: string,
): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  if (title) doc.setTitle(title);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage(size);
    page.drawText(line(i), { x: 72, y: size[1] - 100, size: 24, font });
  }
  return doc.save();
}

// Each string of the content stream is UCS-2 big-endian, as the CMap UniGB-UCS2-H reads it.
function cmapPdf(): Uint8Array {
  const text = "发票号码";
  const hex = [...text].map((c) => c.codePointAt(0)!.toString(16).padStart(4, "0")).join("");
  const content = `BT /F1 32 Tf 72 700 Td <${hex}> Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>",
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
    "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>",
  ];
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(out, "latin1"));
}

/** A JPEG with an APP1 EXIF block whose only tag is Orientation. */
export function withExifOrientation(jpeg: Uint8Array, orientation: number): Uint8Array {
  // "Exif\0\0", then a big-endian TIFF header with one IFD entry (tag 0x0112, SHORT, 1 value).
  const tiff = [
    0x4d,
    0x4d,
    0x00,
    0x2a,
    0x00,
    0x00,
    0x00,
    0x08,
    0x00,
    0x01,
    0x01,
    0x12,
    0x00,
    0x03,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    orientation,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
  ];
  const payload = [0x45, 0x78, 0x69, 0x66, 0x00, 0x00, ...tiff];
  const length = payload.length + 2;
  const app1 = [0xff, 0xe1, length >> 8, length & 0xff, ...payload];
  const out = new Uint8Array(jpeg.length + app1.length);
  out.set(jpeg.subarray(0, 2), 0);
  out.set(app1, 2);
  out.set(jpeg.subarray(2), 2 + app1.length);
  return out;
}

function canvasImage(width: number, height: number, type: "image/png" | "image/jpeg"): Buffer {
  const canvas = createCanvas(width, height);
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, width, height);
  // A dark block at the top left tells which way up the image is.
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, Math.ceil(width / 4), Math.ceil(height / 4));
  return type === "image/png" ? canvas.toBuffer("image/png") : canvas.toBuffer("image/jpeg", 90);
}

async function turnedPdf(angle: number): Promise<Uint8Array> {
  const doc = await PDFDocument.load(await textPdf(() => "Turned page", 1, [595.28, 841.89]));
  doc.getPage(0).setRotation(degrees(angle));
  return doc.save();
}

async function formPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const first = doc.addPage([595.28, 841.89]);
  first.drawText("FORMTEXT", { x: 72, y: 740, size: 24, font });
  first.drawText("LINKWORD", { x: 72, y: 500, size: 24, font });
  const field = doc.getForm().createTextField("secret");
  field.setText("FIELDSECRET");
  field.addToPage(first, { x: 72, y: 600, width: 300, height: 40, font });
  const second = doc.addPage([595.28, 841.89]);
  second.drawText("KEPTTEXT", { x: 72, y: 740, size: 24, font });
  const link = (page: typeof first, rect: number[], action: Record<string, unknown>) => {
    const annot = doc.context.register(
      doc.context.obj({ Type: "Annot", Subtype: "Link", Rect: rect, Border: [0, 0, 0], ...action }),
    );
    page.node.addAnnot(annot);
  };
  link(first, [72, 495, 250, 525], {
    A: { S: "URI", URI: PDFString.of("https://example.invalid/LINKSECRET") },
  });
  link(second, [72, 735, 250, 765], {
    Dest: [first.ref, PDFName.of("XYZ"), 0, 842, 0],
    P: second.ref,
  });
  return doc.save();
}

export async function makePdfFixtures(): Promise<PdfFixtures> {
  const dir = mkdtempSync(join(tmpdir(), "qb-pdf-"));
  const at = (name: string) => join(dir, name);
  const A4: [number, number] = [595.28, 841.89];

  const alphaBytes = await textPdf((i) => `Alpha page ${i} SECRET${i}`, 3, A4);
  writeFileSync(at("alpha.pdf"), alphaBytes);
  writeFileSync(at("beta.pdf"), await textPdf((i) => `Beta page ${i} SECRET${i}`, 2, [612, 792]));
  writeFileSync(
    at("report.pdf"),
    await textPdf((i) => `Report page ${i}`, 12, A4, "Quarterly report"),
  );

  const qpdf = (...args: string[]) => execFileSync("qpdf", args, { stdio: "pipe" });
  qpdf(at("alpha.pdf"), "--rotate=+270:1", at("rotated.pdf"));
  qpdf("--encrypt", "user", "owner", "256", "--", at("alpha.pdf"), at("enc-user.pdf"));
  qpdf("--encrypt", "", "owner", "256", "--", at("alpha.pdf"), at("enc-empty.pdf"));

  const cropped = await PDFDocument.load(await textPdf(() => "Cropped page", 1, A4));
  cropped.getPage(0).setCropBox(50, 400, 300, 200);
  writeFileSync(at("cropped.pdf"), await cropped.save());

  writeFileSync(at("truncated.pdf"), alphaBytes.subarray(0, alphaBytes.length >> 1));
  const noise = new Uint8Array(4096);
  for (let i = 0; i < noise.length; i++) noise[i] = (i * 7919 + 13) & 0xff;
  writeFileSync(at("garbage.pdf"), noise);

  writeFileSync(at("scan.png"), canvasImage(400, 300, "image/png"));
  execFileSync("img2pdf", [at("scan.png"), "-o", at("scan.pdf")], { stdio: "pipe" });
  writeFileSync(at("cmap.pdf"), cmapPdf());

  writeFileSync(at("exif6.jpg"), withExifOrientation(canvasImage(64, 32, "image/jpeg"), 6));
  writeFileSync(at("png100.png"), canvasImage(100, 100, "image/png"));
  writeFileSync(at("photo.jpg"), canvasImage(120, 80, "image/jpeg"));
  writeFileSync(at("turned90.pdf"), await turnedPdf(90));
  writeFileSync(at("turned270.pdf"), await turnedPdf(270));
  const offset = await PDFDocument.load(await textPdf(() => "Offset crop", 1, A4));
  offset.getPage(0).setCropBox(50, 300, 400, 500);
  writeFileSync(at("offset-crop.pdf"), await offset.save());
  writeFileSync(at("form.pdf"), await formPdf());
  writeFileSync(at("landscape.pdf"), await textPdf(() => "Landscape page", 1, [842, 595]));

  return {
    dir,
    alpha: at("alpha.pdf"),
    beta: at("beta.pdf"),
    report: at("report.pdf"),
    rotated: at("rotated.pdf"),
    cropped: at("cropped.pdf"),
    encryptedUser: at("enc-user.pdf"),
    encryptedEmpty: at("enc-empty.pdf"),
    truncated: at("truncated.pdf"),
    garbage: at("garbage.pdf"),
    scan: at("scan.pdf"),
    cmap: at("cmap.pdf"),
    exif6: at("exif6.jpg"),
    png100: at("png100.png"),
    jpeg: at("photo.jpg"),
    turned90: at("turned90.pdf"),
    turned270: at("turned270.pdf"),
    offsetCrop: at("offset-crop.pdf"),
    form: at("form.pdf"),
    landscape: at("landscape.pdf"),
  };
}

/** Text of one page through poppler, trimmed. */
export function pdfText(path: string, page: number, password?: string): string {
  const args = ["-f", String(page), "-l", String(page), path, "-"];
  if (password !== undefined) args.unshift("-upw", password);
  return execFileSync("pdftotext", args, { encoding: "utf8" }).trim();
}

/** qpdf --check's exit status: 0 clean, 2 errors, 3 warnings. */
export function qpdfCheck(path: string): number {
  try {
    execFileSync("qpdf", ["--check", path], { stdio: "pipe" });
    return 0;
  } catch (e) {
    return (e as { status: number }).status;
  }
}

export function pdfInfo(path: string, ...args: string[]): string {
  return execFileSync("pdfinfo", [...args, path], { encoding: "utf8" });
}

export const readBytes = (path: string) => new Uint8Array(readFileSync(path));

/** The whole file as qpdf's QDF form shows it: objects in the clear, streams uncompressed. */
export function qdfText(path: string): string {
  return execFileSync("qpdf", ["--qdf", "--object-streams=disable", path, "-"], {
    encoding: "latin1",
    maxBuffer: 1 << 28,
  });
}

/** One page rendered by poppler at 72 dpi (its CropBox, turned as viewed), as RGBA. */
export async function popplerPixels(path: string, page = 1) {
  const range = ["-f", String(page), "-l", String(page)];
  const png = execFileSync("pdftoppm", ["-r", "72", ...range, "-png", "-cropbox", path]);
  const img = await loadImage(png);
  const canvas = createCanvas(img.width, img.height);
  const ctx = canvas.getContext("2d");
  ctx.drawImage(img, 0, 0);
  return ctx.getImageData(0, 0, img.width, img.height);
}
