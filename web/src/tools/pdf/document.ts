// Loading and saving PDF documents with pdf-lib: the tolerant load, the editable load, the
// encrypted-document rule, page counts and the probe the PDF page caches.
import { PDFDocument } from "@cantoo/pdf-lib";
import { fileStat, readBytes } from "../../files";

export const ENCRYPTED_PDF_ERROR_MESSAGE =
  "该 PDF 已加密（打开密码或权限保护），砚帆暂无法直接处理。请先：① 在阅读器中取消密码保护，或 ②「打印为 PDF」另存无密码副本后再添加。";
export const UNREADABLE_PDF_MESSAGE = "无法读取 PDF 文件";

export const IMAGE_INPUT_EXTS = ["png", "jpg", "jpeg", "webp", "bmp"] as const;
export const IMAGE_INPUT_LABEL = "PNG · JPG · WEBP · BMP";

export function isPdfPath(path: string): boolean {
  return path.toLowerCase().endsWith(".pdf");
}

export function isEncryptedPdfError(message: string): boolean {
  if (!message) return false;
  return (
    message.includes("已加密") ||
    message.includes("打开密码") ||
    message.includes("权限保护") ||
    /encrypted/i.test(message)
  );
}

/** A thrown value as an Error whose message is the user's text. */
export function asPdfError(e: unknown): Error {
  if (!(e instanceof Error)) return new Error(UNREADABLE_PDF_MESSAGE);
  // pdf.js's "No password given" is not caught by the message test.
  if (e.name === "PasswordException" || /encrypted/i.test(e.message))
    return new Error(ENCRYPTED_PDF_ERROR_MESSAGE);
  return e;
}

/**
 * The tolerant load: encryption does not stop the parse (page counts still work), document
 * information is left as it is.
 */
export async function loadPdfTolerant(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    return await PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false });
  } catch (e) {
    throw e instanceof Error ? e : new Error(UNREADABLE_PDF_MESSAGE);
  }
}

/** Refuses a document that reports itself encrypted: pdf-lib cannot decrypt what it copies. */
export function ensurePdfEditable(doc: PDFDocument): void {
  if (doc.isEncrypted) throw new Error(ENCRYPTED_PDF_ERROR_MESSAGE);
}

/**
 * The tolerant load for operations that copy or rewrite content (merge, split, compression):
 * an encrypted document would come out as blank pages, so it is refused.
 */
export async function loadPdfForCopy(bytes: Uint8Array): Promise<PDFDocument> {
  const doc = await loadPdfTolerant(bytes);
  ensurePdfEditable(doc);
  return doc;
}

/** The editable load (rotation, organisation, watermark, black-out). */
export async function loadMutablePdf(
  bytes: Uint8Array,
  options: { updateMetadata?: boolean } = {},
): Promise<PDFDocument> {
  let doc: PDFDocument;
  try {
    doc = await PDFDocument.load(bytes, {
      ignoreEncryption: true,
      updateMetadata: options.updateMetadata ?? false,
    });
  } catch (e) {
    throw asPdfError(e);
  }
  ensurePdfEditable(doc);
  return doc;
}

/** Every saved document is written with object streams. */
export function savePdf(doc: PDFDocument): Promise<Uint8Array> {
  return doc.save({ useObjectStreams: true, addDefaultPage: false });
}

export async function getPdfPageCount(bytes: Uint8Array): Promise<number> {
  return (await loadPdfTolerant(bytes)).getPageCount();
}

export interface PdfProbe {
  /** null when the file cannot be parsed (an encrypted one may not be). */
  pageCount: number | null;
  encrypted: boolean;
}

const ENCRYPT_KEY = /\/Encrypt\s*(?:\d+\s+\d+\s+R|<<)/;

// The trailer (or cross-reference stream dictionary) names /Encrypt in plain text even where
// the rest of the file cannot be parsed without the key.
function namesEncryption(bytes: Uint8Array): boolean {
  const tail = bytes.subarray(Math.max(0, bytes.length - (1 << 20)));
  return ENCRYPT_KEY.test(new TextDecoder("latin1").decode(tail));
}

export async function probePdf(bytes: Uint8Array): Promise<PdfProbe> {
  try {
    const doc = await loadPdfTolerant(bytes);
    return { pageCount: doc.getPageCount(), encrypted: doc.isEncrypted };
  } catch (e) {
    if (namesEncryption(bytes)) return { pageCount: null, encrypted: true };
    throw e;
  }
}

const PROBE_CACHE_LIMIT = 200;
const probeCache = new Map<string, Promise<PdfProbe>>();

/**
 * The probe of a file, cached by path, size and modification time: a file rewritten under its
 * own path is probed again. A failed probe is not kept.
 */
export async function probePdfFile(path: string): Promise<PdfProbe> {
  const stat = await fileStat(path);
  const key = `${path}\u0000${stat.size}\u0000${stat.modifiedMs}`;
  let probe = probeCache.get(key);
  if (!probe) {
    probe = readBytes(path).then(probePdf);
    probeCache.set(key, probe);
    probe.catch(() => probeCache.delete(key));
    while (probeCache.size > PROBE_CACHE_LIMIT) {
      probeCache.delete(probeCache.keys().next().value as string);
    }
  }
  return probe;
}
