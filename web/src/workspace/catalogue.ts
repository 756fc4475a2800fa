// The tools of the workspace, their categories and whether this system can open them.

export type ToolCategory = "ai" | "pdf" | "doc" | "image" | "excel" | "file" | "text";

/** Categories in the order of every grouped list. */
export const TOOL_CATEGORIES: readonly { id: ToolCategory; name: string }[] = [
  { id: "ai", name: "AI" },
  { id: "pdf", name: "PDF" },
  { id: "doc", name: "文档" },
  { id: "image", name: "图片" },
  { id: "excel", name: "Excel" },
  { id: "file", name: "文件" },
  { id: "text", name: "文本" },
];

export interface ToolEntry {
  id: string;
  name: string;
  description: string;
  category: ToolCategory;
  ready: boolean;
  recommended?: boolean;
  /** The workspace view the tool opens; absent for tools without a page. */
  view?: string;
  /** The page module, and its first tab where one module serves several tools. */
  page?: string;
  tab?: string;
  /** Opens only where the platform string contains "Win". */
  windowsOnly?: boolean;
}

const tool = (
  id: string,
  name: string,
  description: string,
  category: ToolCategory,
  view: string,
  page: string,
  extra: Partial<ToolEntry> = {},
): ToolEntry => ({ id, name, description, category, ready: true, view, page, ...extra });

/** A tool without a page yet: listed, never opened. */
const planned = (
  id: string,
  name: string,
  description: string,
  category: ToolCategory,
): ToolEntry => ({ id, name, description, category, ready: false });

const ai = (id: string, name: string, description: string) => planned(id, name, description, "ai");

export const TOOLS: readonly ToolEntry[] = [
  ai("ai-assistant", "AI 助手", "办公问答与操作引导，本机优先，不上传"),
  ai("ai-ocr-proofread", "OCR 智能校对", "帮你尽快核对 OCR 结果，省去逐字校对的麻烦"),
  ai("ai-doc-summary", "文档摘要", "长文档一句话总结，省去通读时间"),
  ai("ai-invoice-parse", "发票智能解析", "从 OCR 文本提取金额、日期、税号"),
  ai("ai-chat-doc", "文档问答", "针对当前文件提问，不上传云端"),
  ai("ai-translate", "本地翻译", "中英互译，离线可用（规划中）"),
  tool("pdf-merge", "PDF 合并", "多份合为一份，整整齐齐方便归档", "pdf", "pdf.merge", "PdfPage", {
    tab: "merge",
    recommended: true,
  }),
  tool("image-ocr", "图片识别文字", "认图里的字，导出 TXT", "image", "ocr", "OcrPage", {
    recommended: true,
  }),
  tool(
    "pdf-compress",
    "PDF 压缩",
    "帮你的 PDF 瘦个身，轻盈发出去",
    "pdf",
    "pdf.compress",
    "PdfPage",
    {
      tab: "compress",
    },
  ),
  tool("image-to-pdf", "图片转 PDF", "一张张图，装进一份 PDF 里", "pdf", "pdf.images", "PdfPage", {
    tab: "img2pdf",
  }),
  tool("pdf-split", "PDF 拆分", "大文件拆成小份，各取所需", "pdf", "pdf.split", "PdfPage", {
    tab: "split",
  }),
  tool("pdf-organize", "整理 PDF", "调调页面顺序，把多余的去掉", "pdf", "pdf.organize", "PdfPage", {
    tab: "organize",
  }),
  tool("pdf-rotate", "PDF 旋转", "把歪的页面正过来，看着舒服", "pdf", "pdf.rotate", "PdfPage", {
    tab: "rotate",
  }),
  tool(
    "pdf-watermark",
    "PDF 水印",
    "给你的文件盖个章，源自你的电脑",
    "pdf",
    "pdf.watermark",
    "PdfPage",
    {
      tab: "watermark",
    },
  ),
  tool("pdf-edit", "涂黑盖章", "框住不想给人看的，或盖上你的章", "pdf", "pdf.edit", "PdfEditPage"),
  // The bundle has no view of its own: it is a tab of the PDF page.
  tool(
    "pdf-bundle",
    "PDF 四件套",
    "压缩·页码·加密一起完成，发合同更体面",
    "pdf",
    "pdf",
    "PdfPage",
    {
      tab: "bundle",
    },
  ),
  tool(
    "pdf-to-images",
    "PDF 转图片",
    "页面导出为图片，需要哪张用哪张",
    "pdf",
    "pdf.toImages",
    "PdfPage",
    {
      tab: "pdf2img",
    },
  ),
  tool(
    "pdf-extract",
    "PDF 提文本",
    "把文档里的文字抽出来，扫描件也能认",
    "pdf",
    "pdf.extract",
    "PdfPage",
    {
      tab: "extract",
      recommended: true,
    },
  ),
  tool(
    "word-to-pdf",
    "Word 转 PDF",
    "格式对了，发出去大家都打得开",
    "pdf",
    "office.word",
    "OfficePage",
    {
      tab: "word",
      windowsOnly: true,
    },
  ),
  tool("pdf-to-word", "PDF 转 Word", "拖进来，转成能改的", "pdf", "pdf.toWord", "PdfToWordPage"),
  tool(
    "excel-to-pdf",
    "Excel 转 PDF",
    "表格转成 PDF，方便打印和归档",
    "pdf",
    "office.excel",
    "OfficePage",
    {
      tab: "excel",
      windowsOnly: true,
    },
  ),
  tool(
    "ppt-to-pdf",
    "PPT 转 PDF",
    "演示文稿存为 PDF，方便分享",
    "pdf",
    "office.ppt",
    "OfficePage",
    {
      tab: "ppt",
      windowsOnly: true,
    },
  ),
  tool(
    "markdown-doc",
    "图文排版",
    "排好了能出公众号、PDF、网页和长图",
    "doc",
    "doc.markdown",
    "MarkdownPage",
    {
      recommended: true,
    },
  ),
  tool(
    "doc-to-md",
    "文档转 Markdown",
    "Word / PPT 也能变成可改的稿",
    "doc",
    "doc.toMarkdown",
    "MarkitdownPage",
  ),
  tool(
    "image-compress",
    "图片压缩",
    "图片小一点，加载快一点，发出去不卡顿",
    "image",
    "image.compress",
    "ImageCompressPage",
  ),
  tool(
    "image-cleanup",
    "去水印",
    "角标、水印、不想给人看的，框一下盖住或打码",
    "image",
    "image.cleanup",
    "ImageCleanupPage",
  ),
  tool(
    "image-format",
    "换格式",
    "PNG / JPG / WebP 互转，批量换个格式就行",
    "image",
    "image.format",
    "ImageFormatPage",
  ),
  tool(
    "excel-to-csv",
    "Excel 转 CSV",
    "xlsx、旧版 xls 拖进来就转，有几张表出几份",
    "excel",
    "excel.toCsv",
    "ExcelToCsvPage",
  ),
  tool(
    "excel-merge",
    "Excel 合并",
    "多本表格合成一本，每本一张表",
    "excel",
    "excel.merge",
    "ExcelMergePage",
  ),
  tool(
    "excel-split",
    "Excel 拆分",
    "一本拆成多本，每张表一份 xlsx",
    "excel",
    "excel.split",
    "ExcelSplitPage",
  ),
  tool(
    "file-rename",
    "批量重命名",
    "不用一个个改，批量搞定文件名；也支持正则",
    "file",
    "file.rename",
    "RenamePage",
  ),
  planned("file-organize", "文件分类整理", "按规则移动到子文件夹", "file"),
  planned("file-dedupe", "重复文件清理", "扫描并处理重复项", "file"),
  tool(
    "text-clean",
    "文本整理",
    "去掉多余空格和空行，清清爽爽",
    "text",
    "text.clean",
    "TextToolsPage",
    {
      tab: "clean",
    },
  ),
  tool(
    "text-invoice",
    "发票信息提取",
    "从识别结果里把发票字段找出来",
    "text",
    "text.invoice",
    "TextToolsPage",
    {
      tab: "invoice",
    },
  ),
  planned("text-numbering", "序号与编号", "批量生成凭证编号", "text"),
];

/** Modules listed only in the sidebar's planned group. */
export const PLANNED_MODULES: readonly { id: string; name: string; description: string }[] = [
  {
    id: "ai-hub",
    name: "AI 工作台",
    description: "本地优先：助手对话、文档理解、OCR 校对（规划中）",
  },
  { id: "batch-pipeline", name: "批量流水线", description: "多任务自动排队执行，减少重复点击" },
  { id: "output-templates", name: "输出模板", description: "发票、合同、报表等统一命名与目录" },
];

export const UNSUPPORTED_MARK = "当前系统暂不支持";
export const COMING_SOON_MARK = "即将上线";

export function findTool(id: string): ToolEntry | undefined {
  return TOOLS.find((t) => t.id === id);
}

export function isSupportedOn(tool: ToolEntry, platform: string): boolean {
  return !tool.windowsOnly || platform.includes("Win");
}

export function isOpenable(tool: ToolEntry, platform: string): boolean {
  return tool.ready && tool.view !== undefined && isSupportedOn(tool, platform);
}

/** The home page's mark of a tool that does not open here, else undefined. */
export function unavailableMark(tool: ToolEntry, platform: string): string | undefined {
  if (isOpenable(tool, platform)) return undefined;
  return isSupportedOn(tool, platform) ? COMING_SOON_MARK : UNSUPPORTED_MARK;
}

/** The tools shown, grouped in category order; the AI group only while AI modules are shown. */
export function toolsByCategory(
  showAiModules: boolean,
): { category: ToolCategory; name: string; tools: ToolEntry[] }[] {
  return TOOL_CATEGORIES.filter((c) => showAiModules || c.id !== "ai").map((c) => ({
    category: c.id,
    name: c.name,
    tools: TOOLS.filter((t) => t.category === c.id),
  }));
}
