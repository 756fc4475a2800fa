// Native and network failures in the update's own short words.

export type NetworkMode = "check" | "download";

export function friendlyNetworkError(text: string, mode: NetworkMode): string {
  const lower = text.toLowerCase();
  if (lower.includes("timeout") || lower.includes("timed out") || text.includes("超时"))
    return mode === "check" ? "连接超时，网络较慢或连接中断" : "下载超时，网络较慢或连接中断";
  if (lower.includes("404") || lower.includes("not found"))
    return mode === "check" ? "版本信息地址不存在，可能已下架" : "安装包地址不存在，可能版本已下架";
  if (lower.includes("403") || lower.includes("forbidden")) return "下载站暂时进不去，过会再试";
  const unreachable = [
    "dns",
    "resolve host",
    "connection refused",
    "failed to fetch",
    "networkerror",
    "network",
  ];
  if (unreachable.some((w) => lower.includes(w)) || text.includes("连接"))
    return "连不上更新站，看看网络再试";
  return text;
}

export function friendlyDownloadError(text: string): string {
  const t = text.trim();
  if (t === "") return "无法完成下载，请检查网络后重试";
  const network = friendlyNetworkError(text, "download");
  if (network !== text) return network;
  if (text.includes("信任列表")) return "下载地址未通过安全校验";
  if (text.includes("仅支持 HTTPS")) return text;
  if (text.startsWith("下载失败:")) return `下载失败：${text.slice("下载失败:".length).trim()}`;
  if (text.startsWith("读取下载流失败")) return "下载中断，请检查网络后重试";
  if (text.includes("创建临时文件失败") || text.includes("缓存目录"))
    return "无法写入更新文件，请检查磁盘空间";
  if (text.includes("体积异常") || text.includes("HTTP 404")) return text;
  if (text.includes("安装包不存在")) return "安装包不存在或已被删除，请重新下载";
  return text;
}

const NO_REMOTE = "暂时无法获取远程版本信息，请检查网络后重试";

export function friendlyCheckError(text: string): string {
  if (text === "") return "网断了，过会再试";
  const t = text.startsWith("检查更新失败：") ? text.slice("检查更新失败：".length) : text;
  if (t === NO_REMOTE || t === `${NO_REMOTE}。`)
    return "暂时拿不到版本信息，过会再试；也可去官网下";
  if (t === "当前应用版本号无效") return t;
  const network = friendlyNetworkError(t, "check");
  if (network !== t) return network;
  const download = friendlyDownloadError(t);
  if (download !== t) return download.replaceAll("下载", "更新");
  return t;
}
