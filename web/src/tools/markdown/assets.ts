// Where an inserted image is copied: "assets" beside the document, under a name not yet taken.
import { dottedExtension, stem } from "../../output/paths";

export const ASSETS_FOLDER = "assets";
const MAX_SUFFIX = 999;

/** The name itself, else base-n.ext with the first free n from 1 to 999. */
export async function uniqueAssetName(
  name: string,
  exists: (name: string) => Promise<boolean>,
): Promise<string> {
  if (!(await exists(name))) return name;
  const base = stem(name);
  const ext = dottedExtension(name);
  for (let n = 1; n <= MAX_SUFFIX; n++) {
    const candidate = `${base}-${n}${ext}`;
    if (!(await exists(candidate))) return candidate;
  }
  throw new Error("无法生成唯一文件名");
}
