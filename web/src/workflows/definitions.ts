// The built-in workflows (航线), their roles and the tools their hand-overs open.
import {
  Brush,
  Combine,
  Eraser,
  FileArchive,
  FileMinus,
  FileSpreadsheet,
  FileStack,
  GitMerge,
  Image,
  ImageDown,
  LayoutTemplate,
  type LucideIcon,
  Mail,
  Newspaper,
  Receipt,
  ScanText,
  Scissors,
  ShoppingBag,
  Sparkles,
  Stamp,
} from "lucide-react";

export type RoleId =
  "finance" | "admin" | "ecommerce" | "office" | "operation" | "devops" | "developer";

/** The role chips, in the order they are shown. */
export const ROLES: readonly { id: RoleId; label: string }[] = [
  { id: "finance", label: "财务人" },
  { id: "admin", label: "行政人" },
  { id: "ecommerce", label: "电商人" },
  { id: "office", label: "上班族" },
  { id: "operation", label: "运营人" },
  { id: "devops", label: "运维人" },
  { id: "developer", label: "开发人" },
];

export const roleChipLabel = (id: RoleId): string => ROLES.find((r) => r.id === id)?.label ?? "";

export type LevelId = "standard" | "strong";

export interface ImageCompressSection {
  defaultLevel: LevelId;
  handoffMode: "guided" | "none";
  primaryHandoff?: string;
  primaryHandoffLabel?: string;
  entryHint?: string;
  doneHint?: string;
}

export interface NextStepSection {
  primaryHandoff?: string;
  primaryHandoffLabel?: string;
  doneHint?: string;
}

export interface WorkflowDefinition {
  /** The built-in's id; a user route keeps its base's id and adds its own. */
  id: string;
  routeId?: string;
  roleId: RoleId;
  roleLabel: string;
  title: string;
  summary: string;
  steps: readonly [string, string, string];
  toolId: string;
  pdfTab?: string;
  icon: LucideIcon;
  preset: { outputSubdir: string; outputNameTemplate?: string };
  imageCompress?: ImageCompressSection;
  ocr?: NextStepSection;
  textClean?: NextStepSection;
  imageCleanup?: { defaultMode: string; entryHint?: string };
  /** Only a user route carries it. */
  pdfCompress?: { defaultLevel: LevelId };
}

const ROLE_LABEL: Record<RoleId, string> = {
  finance: "财务",
  admin: "行政",
  ecommerce: "电商",
  office: "白领",
  operation: "运营",
  devops: "运维",
  developer: "开发",
};

type Fields = Omit<WorkflowDefinition, "id" | "roleId" | "roleLabel" | "steps" | "preset">;

function workflow(
  id: string,
  roleId: RoleId,
  steps: string,
  outputSubdir: string,
  outputNameTemplate: string | undefined,
  fields: Fields,
): WorkflowDefinition {
  const [a, b, c] = steps.split(" → ");
  const preset = outputNameTemplate ? { outputSubdir, outputNameTemplate } : { outputSubdir };
  return { id, roleId, roleLabel: ROLE_LABEL[roleId], steps: [a, b, c], preset, ...fields };
}

const guided = (
  primaryHandoff: string,
  primaryHandoffLabel: string,
  entryHint: string,
  doneHint: string,
  defaultLevel: LevelId = "standard",
): ImageCompressSection => ({
  defaultLevel,
  handoffMode: "guided",
  primaryHandoff,
  primaryHandoffLabel,
  entryHint,
  doneHint,
});

const standalone = (entryHint: string, doneHint: string): ImageCompressSection => ({
  defaultLevel: "standard",
  handoffMode: "none",
  entryHint,
  doneHint,
});

const layout = (entryHint: string, doneHint: string) =>
  guided("doc-layout", "图文排版", entryHint, doneHint);

const SMART_CLEANUP_HINT =
  "已切到抹掉。可标多处再点抹掉；多图就存一套标记。想每周自动办：回到刚才那条航线，点「绑到这个文件夹」。";

export const BUILTIN_WORKFLOWS: readonly WorkflowDefinition[] = [
  workflow(
    "finance-invoice",
    "finance",
    "PDF / 图片 → 提文字 → 抽取发票字段",
    "发票归档",
    "发票-{date}{time}.txt",
    {
      title: "发票归档",
      summary: "电子发票整理后提取关键信息，一键导出",
      toolId: "pdf-extract",
      pdfTab: "extract",
      icon: Receipt,
      ocr: {
        primaryHandoff: "text-invoice",
        primaryHandoffLabel: "提取发票信息",
        doneHint: "文字已提取，点击「提取发票信息」继续整理",
      },
      textClean: {
        primaryHandoff: "text-invoice",
        primaryHandoffLabel: "提取发票信息",
        doneHint: "整理好了，点击「提取发票信息」导出",
      },
    },
  ),
  workflow(
    "admin-merge",
    "admin",
    "拖入 PDF → 排好顺序 → 一键合并",
    "行政文档",
    "合并-{date}{time}.pdf",
    {
      title: "文档合并",
      summary: "多份 PDF 合为一份，方便归档和发送",
      toolId: "pdf-merge",
      pdfTab: "merge",
      icon: Combine,
    },
  ),
  workflow(
    "ecommerce-listing",
    "ecommerce",
    "商品图片 → 压缩瘦身 → 合成 PDF",
    "商品资料",
    "目录-{date}{time}.pdf",
    {
      title: "电商上架",
      summary: "商品图压缩后转 PDF 资料包，上架一条龙",
      toolId: "image-compress",
      icon: ShoppingBag,
      imageCompress: guided(
        "pdf-img2pdf",
        "合成 PDF",
        "先压缩商品图，完成后合成 PDF 资料包",
        "压缩好了，点击「合成 PDF」继续上架流程",
      ),
    },
  ),
  workflow("office-excel-csv", "office", "拖入表格 → 转成 CSV → 按需重命名", "表格CSV", undefined, {
    title: "表格出 CSV",
    summary: "Excel 拖进来转成 CSV，方便导入系统或再批量改名",
    toolId: "excel-to-csv",
    icon: FileSpreadsheet,
  }),
  workflow("office-compress", "office", "拖入 PDF → 选择力度 → 导出瘦身版", "办公输出", undefined, {
    title: "PDF 瘦身",
    summary: "把 PDF 压缩后，发邮件再也不怕附件大",
    toolId: "pdf-compress",
    pdfTab: "compress",
    icon: FileMinus,
  }),
  workflow(
    "office-send-images",
    "office",
    "办公图片 → 一键压缩 → 拖进邮件",
    "办公输出",
    undefined,
    {
      title: "办公发图",
      summary: "图片压缩后直接发邮件，不用一个个手动压",
      toolId: "image-compress",
      icon: Mail,
      imageCompress: standalone(
        "压缩后打开输出目录，把图片拖进邮件附件就行",
        "好了。打开输出目录，把图片拖进邮件附件发送吧。",
      ),
    },
  ),
  workflow(
    "scan-ocr-prep",
    "finance",
    "扫描大图 → 较强压缩 → OCR 识别",
    "扫描预处理",
    "识别-{date}{time}.txt",
    {
      title: "扫描件预处理",
      summary: "大图压缩后再 OCR，识别更快更准",
      toolId: "image-compress",
      icon: ScanText,
      imageCompress: guided(
        "image-ocr",
        "开始识别",
        "已选「较强」档，适合扫描大图；完成后进入 OCR 识别",
        "压缩好了，点击「开始识别」提取文字",
        "strong",
      ),
    },
  ),
  workflow(
    "ecommerce-layout",
    "ecommerce",
    "商品图片 → 压缩瘦身 → 图文排版",
    "商品图文",
    "商品-{date}{time}.pdf",
    {
      title: "商品图文",
      summary: "压缩商品图后，加上文字说明排好版导出 PDF",
      toolId: "image-compress",
      icon: LayoutTemplate,
      imageCompress: layout(
        "压缩商品图后，进入图文排版加文字说明再导出 PDF",
        "图片准备好了，点击「图文排版」开始编辑并导出",
      ),
    },
  ),
  workflow(
    "office-layout",
    "office",
    "办公图片 → 图文排版 → 导出 PDF",
    "图文资料",
    "资料-{date}{time}.pdf",
    {
      title: "图文资料",
      summary: "图片配上文字说明，导出 PDF 发出去体面",
      toolId: "image-compress",
      icon: Newspaper,
      imageCompress: layout(
        "压缩图片后，进入图文排版加说明再导出 PDF",
        "图片准备好了，点击「图文排版」编辑并导出吧",
      ),
    },
  ),
  workflow(
    "office-contract-bundle",
    "office",
    "拖入合同 → 四件套设置 → 导出加密版",
    "合同归档",
    "合同-{date}{time}.pdf",
    {
      title: "合同归档",
      summary: "压缩、加页码、加密一步到位，发合同更体面",
      toolId: "pdf-bundle",
      pdfTab: "bundle",
      icon: FileArchive,
    },
  ),
  workflow(
    "admin-split-large",
    "admin",
    "拖入大 PDF → 选择拆分方式 → 导出多份",
    "拆分文件",
    "拆分-{date}{time}-{page}.pdf",
    {
      title: "大文件拆分",
      summary: "把大 PDF 按页或范围拆开，各取所需",
      toolId: "pdf-split",
      pdfTab: "split",
      icon: Scissors,
    },
  ),
  workflow(
    "finance-watermark",
    "finance",
    "拖入合同 → 设置水印 → 导出归档版",
    "合同水印",
    "水印-{date}{time}.pdf",
    {
      title: "合同水印",
      summary: "批量盖水印（公司名/日期），归档有凭证",
      toolId: "pdf-watermark",
      pdfTab: "watermark",
      icon: Stamp,
    },
  ),
  workflow(
    "operation-media-layout",
    "operation",
    "截图素材 → 压缩瘦身 → 图文排版",
    "运营素材",
    "素材-{date}{time}.pdf",
    {
      title: "素材排版",
      summary: "截图素材压缩后排版，小红书/公众号直接发",
      toolId: "image-compress",
      icon: Image,
      imageCompress: layout(
        "先压缩截图素材，完成后进入图文排版加文案",
        "素材准备好了，点击「图文排版」排版发布吧",
      ),
    },
  ),
  workflow(
    "operation-clear-badge",
    "operation",
    "带角标的图 → 抹掉不想要的 → 导出净图",
    "清角标",
    "净图-{date}{time}",
    {
      title: "清角标再发",
      summary: "抹掉 AI 角标或水印，导出净图再发；要你在图上点一下，不会自动瞎抹",
      toolId: "image-cleanup",
      icon: Eraser,
    },
  ),
  workflow(
    "operation-clear-badge-smart",
    "operation",
    "带角标的图 → 智能抹掉 → 导出净图",
    "清角标",
    "净图-{date}{time}",
    {
      title: "清角标 · 智能版",
      summary: "按标记抹完，净图在「清角标」。想每周自动办，点「绑到这个文件夹」。",
      toolId: "image-cleanup",
      icon: Sparkles,
      imageCleanup: { defaultMode: "aiErase", entryHint: SMART_CLEANUP_HINT },
    },
  ),
  workflow(
    "devops-report-merge",
    "devops",
    "拖入报告 → 排好顺序 → 合成一份",
    "巡检报告",
    "巡检-{date}{time}.pdf",
    {
      title: "巡检报告合并",
      summary: "多台机器的巡检 PDF 合成一份，发给人看不费劲",
      toolId: "pdf-merge",
      pdfTab: "merge",
      icon: GitMerge,
    },
  ),
  workflow(
    "devops-change-watermark",
    "devops",
    "拖入变更单 → 写上水印 → 导出归档版",
    "变更水印",
    "变更-{date}{time}.pdf",
    {
      title: "变更单水印",
      summary: "变更单盖上环境/日期水印，归档时能对上号",
      toolId: "pdf-watermark",
      pdfTab: "watermark",
      icon: FileStack,
    },
  ),
  workflow(
    "dev-screenshot-clean",
    "developer",
    "带角标的图 → 框一下抹掉 → 导出净图",
    "开发截图",
    "截图-{date}{time}",
    {
      title: "截图清角标",
      summary: "Issue / PR 截图抹掉多余角标，贴出去更干净",
      toolId: "image-cleanup",
      icon: Brush,
    },
  ),
  workflow(
    "dev-readme-images",
    "developer",
    "文档配图 → 一键压缩 → 丢进仓库",
    "文档配图",
    undefined,
    {
      title: "README 配图瘦身",
      summary: "文档配图压一压，仓库不至于被几张图撑爆",
      toolId: "image-compress",
      icon: ImageDown,
      imageCompress: standalone(
        "压完打开输出目录，把图放进 docs / README 就行",
        "好了。打开输出目录，把图丢进仓库吧。",
      ),
    },
  ),
];

export function findWorkflow(id: string): WorkflowDefinition | undefined {
  return BUILTIN_WORKFLOWS.find((w) => w.id === id);
}

export function getWorkflow(id: string): WorkflowDefinition {
  const found = findWorkflow(id);
  if (!found) throw new Error(`未知工作流: ${id}`);
  return found;
}

// Hand-over targets are named by the step, not the tool; these two differ from the tool id.
const HANDOFF_TOOL_IDS: Readonly<Record<string, string>> = {
  "pdf-img2pdf": "image-to-pdf",
  "doc-layout": "markdown-doc",
};

/** The catalogue tool a hand-over target opens. */
export const handoffToolId = (target: string): string => HANDOFF_TOOL_IDS[target] ?? target;
