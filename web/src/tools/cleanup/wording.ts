// What the user reads for an error: raw core and engine messages become plain advice.

type Row = [test: (m: string) => boolean, text: string];

const has =
  (...parts: string[]) =>
  (m: string) =>
    parts.some((p) => m.includes(p));
const matches = (re: RegExp) => (m: string) => re.test(m);

const LONG = 80;

function worded(rows: Row[], blank: string, message: unknown): string {
  const m = typeof message === "string" ? message : message instanceof Error ? message.message : "";
  if (!m.trim()) return blank;
  for (const [test, text] of rows) if (test(m)) return text;
  return m.length > LONG ? blank : m;
}

export const CANCELED = "已取消";
const FILE_FALLBACK = "这张没弄成，再试一次？";

const FILE_ROWS: Row[] = [
  [matches(/已取消|terminate/i), CANCELED],
  [matches(/SecurityError|insecure|tainted/i), "这张图读不出来，另存一份再拖进来试试"],
  [has("还没装消除模型", "先到侧栏"), "先装一下消除模型，再抹"],
  [has("先框住"), "先框住要去掉的地方"],
  [has("打不开图片", "无法加载"), "这张图打不开，换一张试试"],
  [has("保存失败"), "存不进去，看看文件夹权限？"],
  [matches(/推理|onnx|ort|Session|Tensor/i), "抹的时候卡住了，再试一次"],
];

/** One file's error as the clean-up shows it. */
export const cleanupErrorText = (message: unknown) => worded(FILE_ROWS, FILE_FALLBACK, message);

const PANEL_FALLBACK = "没装上，检查网络后再试，或从本地装 zip";

// The address row comes before the network row: "仅支持 HTTPS 下载" holds "HTTP" too.
const PANEL_ROWS: Row[] = [
  [has("不完整", "过小", "损坏"), "模型文件不完整，另下一份再「从本地安装」"],
  [has("信任", "HTTPS", "地址"), "下载地址不对，浏览器下好再「从本地安装」"],
  [matches(/下载失败|HTTP|超时|timeout|连接/i), "网络不稳，下到一半断了。再试一次，或从本地装 zip"],
  [has("卸载"), "卸不掉，过一会再试"],
];

/** An install or removal error of the model panel as it shows it. */
export const panelErrorText = (message: unknown) => worded(PANEL_ROWS, PANEL_FALLBACK, message);
