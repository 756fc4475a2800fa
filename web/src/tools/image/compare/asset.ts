// Local images for the comparison: the asset address with the file's version in its query, so a
// result rewritten under the same path loads again instead of showing the old pixels.
import { useEffect, useState } from "react";

import { fileStat } from "../../../files";
import { convertFileSrc } from "../../../shell-api";

export function versionedAssetUrl(path: string, version: string | undefined): string {
  const url = convertFileSrc(path);
  if (version === undefined) return url;
  return `${url}${url.includes("?") ? "&" : "?"}v=${encodeURIComponent(version)}`;
}

/**
 * The addresses of `paths`, each once its file's size and time are known (a file that cannot be
 * read keeps its plain address and fails to load as it would). Undefined until all are settled.
 */
export function useVersionedAssets(paths: readonly string[]): string[] | undefined {
  const key = paths.join("\0");
  const [urls, setUrls] = useState<{ key: string; urls: string[] }>();
  useEffect(() => {
    let live = true;
    void Promise.all(
      paths.map((p) =>
        fileStat(p).then(
          (s) => versionedAssetUrl(p, `${s.size}-${s.modifiedMs}`),
          () => versionedAssetUrl(p, undefined),
        ),
      ),
    ).then((list) => {
      if (live) setUrls({ key, urls: list });
    });
    return () => {
      live = false;
    };
    // The key stands for the paths.
  }, [key]);
  return urls?.key === key ? urls.urls : undefined;
}
