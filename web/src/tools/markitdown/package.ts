// The converter's package for this system, the probe of the download site, and the panel's
// friendly texts for the native failures.
import { MARKITDOWN_BUCKET_BASE } from "../../app/addresses.generated";
import { currentPlatform } from "../../workspace/home/platform";

const WINDOWS_PACKAGE = "markitdown-0.1.0-win-x64.zip";
const LINUX_PACKAGE = "markitdown-0.1.0-linux-x64.zip";

/** This system's package: the Windows one when the browser says Windows, else the Linux one. */
export const packageName = (platform = currentPlatform()): string =>
  platform.includes("Win") ? WINDOWS_PACKAGE : LINUX_PACKAGE;

export const packageUrl = (name = packageName()): string =>
  `${MARKITDOWN_BUCKET_BASE}/extensions/${name}`;

export type ProbeResult = "ok" | "missing" | "unknown";

/** Whether the download site holds the package: a HEAD, then a one-byte GET, then its body. */
export async function probeExtensionPackage(
  url = packageUrl(),
  fetchImpl: typeof fetch = fetch,
): Promise<ProbeResult> {
  try {
    const head = await fetchImpl(url, { method: "HEAD", cache: "no-store" });
    if (head.status === 404) return "missing";
    if (head.ok) return "ok";
    const part = await fetchImpl(url, { headers: { Range: "bytes=0-0" }, cache: "no-store" });
    if (part.status === 404) return "missing";
    if (part.ok || part.status === 206) return "ok";
    const body = await part.text();
    return /nosuchkey/i.test(body) ? "missing" : "unknown";
  } catch {
    return "unknown";
  }
}

type Row = [test: (message: string) => boolean, text: (name: string) => string];

const has =
  (...words: string[]) =>
  (m: string) =>
    words.some((w) => m.includes(w));
const hasAnyCase =
  (...words: string[]) =>
  (m: string) =>
    words.some((w) => m.toLowerCase().includes(w.toLowerCase()));

// The first matching row wins. "这个文件读不了，换一个 zip" and the not-uploaded answer both say
// "zip", so their rows come before the broken-package row that would claim them.
const FRIENDLY: Row[] = [
  [(m) => m === "", () => "没装上，检查网络后再试一次"],
  [has("读取失败", "读不了"), () => "这个文件读不了，换一个 zip"],
  [
    hasAnyCase("NoSuchKey", "404", "不存在", "找不到对象", "还没传到"),
    (n) => `下载站还没有 ${n}。有现成 zip 就「从本地安装」，或等包传上再一键装。`,
  ],
  [has("过小", "不完整", "损坏"), (n) => `扩展包不完整，另下 ${n}，再点「从本地安装」`],
  [
    hasAnyCase("不是 Windows", "不是 Mac", "不是 Linux", "win-x64", "mac-arm64", "linux-x64"),
    (n) => `装错系统了 · 这台要 ${n}，换对再「从本地安装」`,
  ],
  [
    (m) => /找不到.*可执行/.test(m) || has("找不到 markitdown", "没有转换程序")(m),
    (n) => `包里没有转换程序，另下 ${n} 再装`,
  ],
  [
    (m) => has("打不开", "打开压缩", "不安全路径")(m) || hasAnyCase("extract", "zip")(m),
    (n) => `这个包打不开，另下 ${n}，再点「从本地安装」`,
  ],
  [has("写入临时", "写到一半", "创建目录", "磁盘"), () => "写到一半失败了，看看磁盘再试"],
  [has("不受信任", "地址"), (n) => `下载地址不对，浏览器下 ${n} 再「从本地安装」`],
  [
    hasAnyCase("下载失败", "读取下载", "超时", "timeout", "HTTP", "连接", "断了"),
    () => "网络不稳，下到一半断了。再试一次，或用浏览器下载后「从本地安装」",
  ],
  [has("卸载"), () => "卸不掉，过一会再试"],
];

export function friendlyError(message: string, name = packageName()): string {
  const row = FRIENDLY.find(([test]) => test(message));
  return row ? row[1](name) : "没装上，检查网络后再试，或从本地装 zip";
}
