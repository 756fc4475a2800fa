// What 阿帆 says: tips, idle and fling lines, festival lines, and the warm words per task kind.
import type { TaskRecord } from "../db/tasks";

export type MascotMood = "greet" | "happy" | "star" | "excited" | "sad";

export const TIPS: readonly string[] = [
  "试试 Ctrl+K 搜索「合并」，秒进 PDF 合并。",
  "航线可以一键串联多步处理，看看「电商上架」那条。",
  "OCR 识别完全离线，断网也能用。",
  "输出目录默认在桌面「砚帆」文件夹，设置里能改。",
  "拖入文件时按住 Ctrl 可以多选。",
  "PDF 压缩有标准档和较强档，扫描件用较强档更小。",
  "水印支持 {日期} {文件名} {页码} 动态占位符。",
  "去水印里有智能消除：框一下角标，尽量抹成周围样子。",
  "每天打开砚帆，阿帆都在这里等你。",
  "阿帆是什么做的？——纯代码，没有秘密。",
  "文件真的不上传吗？——阿帆连网线都没插。",
  "为什么叫砚帆？——文档的旅程，从这里启航。",
  "好工具不该让你担心数据去哪了。",
  "效率的终点不是快，是放心。",
  "文件不出门，效率上青云。",
  "每份文件都值得被认真对待。",
  "不是所有飞机都要飞向云端，阿帆只在你桌面上巡航。",
  "办公不该是体力活。",
];

export const IDLE_LINES: readonly string[] = [
  "我在这儿呢，随时听候差遣。",
  "拖个文件进来，试试我的本事？",
  "今天文档都处理完啦？",
  "累了就歇会儿，我陪着你。",
  "文件不出门，放心交给我。",
  "别看我小，PDF 我全会。",
  "有什么想整理的文件吗？",
  "试试「航线」，一键串联多步处理。",
  "自动文件夹开着的话，丢张图进去就行。",
  "我在云端没朋友，只在你桌面上巡航。",
];

export const FLING_LINES: readonly string[] = ["飞咯~", "哇，接住我！", "别甩太快呀~"];

export const FESTIVAL_LINES: Readonly<Record<string, readonly string[]>> = {
  spring: [
    "新春到了，红包可以乱飞，文件得放稳。",
    "春节快乐。烟花上天，文件不上云。",
    "新春大吉，文件都在家过年，一份不少。",
    "春节回家，文件也守在本机，哪儿都不去。",
  ],
  qingming: [
    "清明时节雨纷纷，文件安安静静留在本机。",
    "清明踏青去吧，文件在本机等你回来。",
    "清明时节，思念留心里，文件留本机。",
  ],
  laborDay: [
    "五一快乐。文件留本机，人去晒太阳。",
    "劳动节歇一歇，文件在本机，不用你搬。",
    "五一出游，文件留在本机，不用打包。",
  ],
  dragonBoat: [
    "端午安康。粽子别丢，文件更别丢。",
    "端午赛龙舟，文件稳坐本机不下水。",
    "端午包粽子，本机包住你的文件。",
  ],
  midAutumn: [
    "举头望明月——文件也别寄云端。",
    "中秋月圆，文件也团圆在本机。",
    "中秋分月饼，文件一份也不外传。",
    "中秋快乐。月亮在天上，文件在本机。",
    "中秋夜，云在天上，文件不去云上。",
    "月圆人团圆，中秋的文件都在本机。",
    "中秋赏月吧，阿帆在本机守着文件。",
    "中秋佳节，嫦娥奔月，文件不奔云端。",
  ],
  nationalDay: [
    "国庆快乐。旗在飘，文件稳稳不上传。",
    "国庆长假，文件在本机看家。",
    "国庆出游，人在路上，文件在本机。",
  ],
  christmas: [
    "礼物可以拆，上传键我们不按。",
    "圣诞快乐。袜子装礼物，本机装文件。",
    "圣诞老人走烟囱，文件不走网线。",
  ],
  newYear: [
    "新年好，文件稳——阿帆给你拜个早年。",
    "元旦快乐，新的一年，文件照旧留本机。",
    "新年新气象，文件老规矩：不出本机。",
  ],
};

const WARM_TEXTS: Readonly<Record<string, string>> = {
  "pdf.merge": "合好了。一份完整的文档，整整齐齐。",
  "pdf.compress": "瘦身成功。发送邮件更轻盈了。",
  "pdf.split": "拆好了。各自独立，各取所需。",
  "pdf.toImages": "图片已导出。需要哪张直接用就行。",
  "pdf.extract": "文本抽出来了。",
  "pdf.organize": "理好了。页面顺序如你所愿。",
  "pdf.rotate": "转好了。方向正了，看着舒服。",
  "pdf.watermark": "盖好章了。源自你的电脑，只属于你的文件。",
  "pdf.edit": "弄好了。该挡的挡住了，该盖的盖上了。",
  "pdf.bundle": "四件套输出完成。压缩+页码+加密，发出去体面又安全。",
  "pdf.images": "转好了。图片都有了 PDF 的归属。",
  "office.toPdf": "转好了。格式对了，发出去大家都打得开。",
  "pdf.toWord": "转好了，打开就能改。",
  "image.ocr": "认完了。",
  "image.compress": "压缩好了。图片小一点，加载快一点。",
  "image.format": "格式换好了。原图还在，新图在输出文件夹。",
  "excel.toCsv": "转好了。有几张表就几份 CSV，在输出文件夹里。",
  "excel.merge": "合好了。多本合成一本，在输出文件夹里。",
  "excel.split": "拆好了。有内容的表各一本，在输出文件夹里。",
  "doc.toMarkdown": "转好了。打开图文排版还能继续改。",
  "image.cleanup": "弄好了。该盖的盖住了，痕迹也洗干净了。",
  "file.rename": "名字都改好了。这下文件夹干净多了。",
};

const isAiErase = (task: Pick<TaskRecord, "kind" | "params">) =>
  task.kind === "image.cleanup" && task.params?.mode === "aiErase";

/** The warm completion text the mascot says for a finished task. */
export function warmCompletionText(task: Pick<TaskRecord, "kind" | "params">): string {
  if (isAiErase(task)) return "抹干净了。";
  return Object.hasOwn(WARM_TEXTS, task.kind) ? WARM_TEXTS[task.kind] : "处理好了。";
}

const KIND_LABELS: Readonly<Record<string, string>> = {
  "pdf.merge": "PDF 合并",
  "pdf.compress": "PDF 压缩",
  "pdf.split": "PDF 拆分",
  "pdf.toImages": "PDF 转图片",
  "pdf.extract": "PDF 提文本",
  "pdf.organize": "PDF 整理",
  "pdf.rotate": "PDF 旋转",
  "pdf.watermark": "PDF 水印",
  "pdf.bundle": "PDF 四件套",
  "pdf.images": "图片转 PDF",
  "office.toPdf": "Office 转 PDF",
  "pdf.toWord": "PDF 转 Word",
  "image.ocr": "OCR",
  "image.compress": "图片压缩",
  "image.format": "换格式",
  "image.cleanup": "去水印",
  "excel.toCsv": "转 CSV",
  "excel.merge": "合并表",
  "excel.split": "拆表",
  "file.rename": "重命名",
};

/** The mascot's short name for a task's kind; clean-up in the smart mode reads "智能抹掉". */
export function mascotKindLabel(task: Pick<TaskRecord, "kind" | "params">): string {
  if (isAiErase(task)) return "智能抹掉";
  return Object.hasOwn(KIND_LABELS, task.kind) ? KIND_LABELS[task.kind] : "任务";
}

/** The first-visit greeting, by the hour of the day. */
export function mascotGreeting(hour: number): string {
  const word =
    hour >= 6 && hour <= 11
      ? "早上好"
      : hour >= 12 && hour <= 13
        ? "中午好"
        : hour >= 14 && hour <= 17
          ? "下午好"
          : hour >= 18 && hour <= 21
            ? "晚上好"
            : "夜深了";
  return `${word}。拖入文件，阿帆来处理。`;
}
