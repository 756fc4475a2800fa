// The welcome guide's five steps.
export interface WelcomeStep {
  id: "welcome" | "privacy" | "features" | "autofolder" | "start";
  title: string;
  description: string;
  bullets: readonly string[];
}

export const WELCOME_STEPS: readonly WelcomeStep[] = [
  {
    id: "welcome",
    title: "你好，我是砚帆",
    description:
      "以后 PDF、图片、文档这些琐事，交给我在你的电脑上慢慢处理就好。不经过任何服务器，也看不到你文件里写了什么。",
    bullets: [
      "没有广告，也没有云端上传",
      "日常文档和图片场景都够用",
      "多条步骤还能串成「航线」一次走完",
    ],
  },
  {
    id: "privacy",
    title: "你的文件，只属于你的电脑",
    description:
      "合同、发票、证件照……不管多敏感，进来之后都在你的设备里转一圈，结果也留在你的设备里。Wi‑Fi 断了？大部分功能照样能用。",
    bullets: ["文件不出本机", "离线也能处理", "不用「相信他们会删」——因为根本没上传"],
  },
  {
    id: "features",
    title: "装好就能用",
    description:
      "PDF 和 OCR 已经随包装好。Word / Excel / PPT 转 PDF、智能抹掉用到时再装一下就行，同样在本机完成。",
    bullets: [
      "PDF 合并 · 拆分 · 压缩 · 转 Word",
      "去水印 · 涂黑盖章 · 图片压缩",
      "OCR",
      "Word · Excel · PPT 转 PDF（用到时再装）",
    ],
  },
  {
    id: "autofolder",
    title: "自动文件夹",
    description: "选一个本机文件夹，文件丢进去就自动办。工作台和托盘都能开关。下面几条可以直接抄。",
    bullets: [
      "发票盒：扫描仪/下载目录 → 自动识别文字",
      "每周清角标：带角标的图丢进去 → 按标记抹 → 净图进「清角标」",
      "聊天图瘦身：建个「待压」→ 自动压图",
      "外发脱敏：对外文件 → 洗掉隐藏信息",
    ],
  },
  {
    id: "start",
    title: "准备好了",
    description: "从首页搜工具、点一条航线，或者开自动文件夹——哪种顺手用哪种。",
    bullets: [
      "Ctrl+K 快速搜索工具与航线",
      "航线把多步串成一条线，少点几次",
      "输出目录可在设置里改（默认「桌面/砚帆」）",
    ],
  },
];

export type WelcomeKeyAction = "next" | "back" | null;

export function welcomeKeyAction(key: string): WelcomeKeyAction {
  if (key === "Enter" || key === "ArrowRight") return "next";
  if (key === "ArrowLeft") return "back";
  return null;
}
