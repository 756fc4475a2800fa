// How a folder path is shown: well-known folder names in Chinese, the path itself untouched.

const FOLDER_NAMES: Record<string, string> = {
  Desktop: "桌面",
  Documents: "文稿",
  Downloads: "下载",
  Pictures: "图片",
  Music: "音乐",
  Videos: "视频",
  Users: "用户",
  Public: "公共",
  Library: "资源库",
  Applications: "应用程序",
  Quillbox: "砚帆",
};

/** What a picker shows while the default output folder has not been resolved yet. */
export const DEFAULT_FOLDER_PLACEHOLDER = "桌面/砚帆";

/**
 * The path for the eye only: each part found in the table is translated, the separators keep
 * the path's own style. Never hand this back as a path.
 */
export function displayPath(path: string): string {
  const sep = path.includes("\\") ? "\\" : "/";
  return path
    .split(/[\\/]/)
    .map((part) => (Object.hasOwn(FOLDER_NAMES, part) ? FOLDER_NAMES[part] : part))
    .join(sep);
}
