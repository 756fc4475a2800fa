// The bundle's finishing step: page numbers on the compressed file, then the final file, sealed
// with AES-256 when a password is given (the same password opens it and owns it, so every
// permission is granted).
import { readBytes, saveBytes } from "../../files";
import { loadPdfTolerant, savePdf } from "./document";
import { addPageNumbers, type PageNumberStyle } from "./page-numbers";

export interface BundleOptions {
  userPassword?: string;
  addPageNumbers?: boolean;
  pageNumberStyle?: PageNumberStyle;
  onProgress?: (percent: number, text: string) => void;
}

const ALL_PERMISSIONS = {
  printing: "highResolution",
  modifying: true,
  copying: true,
  annotating: true,
  fillingForms: true,
  contentAccessibility: true,
  documentAssembly: true,
} as const;

export async function finalizeBundle(
  sourcePath: string,
  outputPath: string,
  options: BundleOptions = {},
): Promise<string> {
  const report = options.onProgress ?? (() => {});
  const doc = await loadPdfTolerant(await readBytes(sourcePath));
  if (options.addPageNumbers) {
    report(70, "添加页码…");
    await addPageNumbers(doc, options.pageNumberStyle ?? "bottom-center");
  }
  const password = options.userPassword ?? "";
  if (password) {
    report(85, "加密输出…");
    doc.encrypt({
      userPassword: password,
      ownerPassword: password,
      permissions: ALL_PERMISSIONS,
      algorithm: "AES-256",
    });
  } else {
    report(90, "保存输出…");
  }
  await saveBytes(outputPath, await savePdf(doc));
  report(100, "导出完成");
  return outputPath;
}
