import { bucketDmgUrl, defaultDmgName } from "./addresses";
import type { UpdateCheckResult } from "./check";

/**
 * The address and file name to download. The name travels with the address: the description's
 * label belongs to its own address, and a name that is not a disk image is refused only after
 * the whole download.
 */
export function chooseDownload(
  result: UpdateCheckResult,
  version: string,
): { url: string; fileName: string } {
  const given = result.downloadUrl ?? "";
  const keep = given !== "" && /^https:\/\//i.test(given) && given.toLowerCase().endsWith(".dmg");
  const label = result.downloadLabel?.trim() ?? "";
  return {
    url: keep ? given : bucketDmgUrl(version),
    fileName:
      keep && label !== "" && label.toLowerCase().endsWith(".dmg")
        ? label
        : defaultDmgName(version),
  };
}
