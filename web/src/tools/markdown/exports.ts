// The exports of a document and every text they show.
import { articleHtml, htmlPage } from "./article";
import {
  CONFIRM_LONG_IMAGE_PAGES,
  estimatePages,
  LONG_DOCUMENT_PAGES,
  PDF_PAGE_LIMIT,
} from "./document";
import type { Theme } from "./sheet";

export type ExportFormat = "wechat" | "html" | "pdf" | "png" | "jpg" | "webp" | "mp";

export const EXPORT_FORMATS: readonly {
  id: ExportFormat;
  label: string;
  ext: string;
  description: string;
  ready: boolean;
}[] = [
  {
    id: "wechat",
    label: "公众号图文",
    ext: "html",
    description: "复制到微信后台粘贴",
    ready: true,
  },
  {
    id: "html",
    label: "HTML",
    ext: "html",
    description: "单文件网页，浏览器能直接开",
    ready: true,
  },
  { id: "pdf", label: "PDF", ext: "pdf", description: "按长图切片成页，方便打印分享", ready: true },
  { id: "png", label: "PNG", ext: "png", description: "整篇长图", ready: true },
  { id: "jpg", label: "JPEG", ext: "jpg", description: "长图，体积更小", ready: true },
  { id: "webp", label: "WebP", ext: "webp", description: "长图，更省空间", ready: true },
  { id: "mp", label: "小程序 RichText", ext: "json", description: "rich-text 节点", ready: false },
];

/** A stored or chosen format; anything not offered reads as the article export. */
export function readyFormat(value: unknown): ExportFormat {
  const f = EXPORT_FORMATS.find((x) => x.id === value && x.ready);
  return f ? f.id : "wechat";
}

export const formatLabel = (id: ExportFormat) =>
  EXPORT_FORMATS.find((f) => f.id === id)?.label ?? id;

export const REFUSED = "先不导出了";
export const NEED_FOLDER = "先选个输出目录再导出";
export const UNSUPPORTED = "这种方式还不支持";
export const TOO_LONG = "这篇太长，一屏画布放不下。先出 HTML，或拆短一点再出长图。";
export const WEBP_FAILED = "WebP 导出失败";

const localNote = (n: number) =>
  n === 0
    ? ""
    : n === 1
      ? " · 有 1 张本地图贴不过去，到公众号后台再传"
      : ` · 有 ${n} 张本地图贴不过去，到公众号后台再传`;
const brokenNote = (n: number) =>
  n === 0
    ? ""
    : n === 1
      ? " · 有 1 张图打不开，跳过了，其余写好了"
      : ` · 有 ${n} 张图打不开，跳过了，其余写好了`;

/** The status of the article export. */
export function articleStatus(copied: boolean, written: boolean, localImages: number): string {
  if (copied && written)
    return `已复制，并写好了 HTML · 去微信后台粘贴就行${localNote(localImages)}`;
  if (copied) return `已复制公众号 HTML · 去微信后台粘贴${localNote(localImages)}`;
  if (written) return `剪贴板没成，HTML 已写好 · 打开文件拷也行${localNote(localImages)}`;
  return "复制没成 · 先选个输出目录再导出，能写到文件里";
}

const CANVAS_LIMIT = /canvas|tainted|width|height|InvalidState|exceed|最大|size/i;

/** Drawing errors that mean the canvas could not hold the document. */
export const imageErrorText = (message: string) =>
  CANVAS_LIMIT.test(message) ? TOO_LONG : message;

/** A failure as the status line shows it. */
export function failureText(message: string): string {
  return /失败|不成|超时|太长|放不下/.test(message) ? message : `导出没成：${message}`;
}

export interface ExportJob {
  format: ExportFormat;
  source: string;
  stem: string;
  outputDir: string;
  theme: Theme;
  styleId: string;
}

export interface LongImageResult {
  /** PNG bytes of the whole document. */
  png: () => Promise<Uint8Array>;
  jpeg: () => Promise<Uint8Array>;
  pdf: (maxPages: number) => Promise<{ pdf: Uint8Array; pages: number; truncated: boolean }>;
  brokenImages: number;
}

export interface ExportDeps {
  render: (highlight: boolean) => string;
  isAsset: (src: string) => boolean;
  copyText: (text: string) => Promise<void>;
  saveText: (path: string, text: string) => Promise<unknown>;
  saveBytes: (path: string, bytes: Uint8Array) => Promise<unknown>;
  saveCanvasImage: (path: string, png: Uint8Array, quality: number) => Promise<unknown>;
  confirm: (text: string) => Promise<boolean>;
  status: (text: string) => void;
  drawLongImage: (rendered: string) => Promise<LongImageResult>;
  join: (folder: string, name: string) => string;
}

async function articleExport(job: ExportJob, deps: ExportDeps): Promise<string> {
  const { html, localImages } = articleHtml(deps.render(false), job.styleId, deps.isAsset);
  let copied = true;
  try {
    await deps.copyText(html);
  } catch {
    copied = false;
  }
  let written = false;
  if (job.outputDir) {
    try {
      await deps.saveText(deps.join(job.outputDir, `${job.stem}-公众号.html`), html);
      written = true;
    } catch {
      written = false;
    }
  }
  return articleStatus(copied, written, localImages);
}

async function drawn(job: ExportJob, deps: ExportDeps): Promise<LongImageResult> {
  try {
    return await deps.drawLongImage(deps.render(true));
  } catch (e) {
    throw new Error(imageErrorText(e instanceof Error ? e.message : String(e)));
  }
}

async function longImageExport(job: ExportJob, deps: ExportDeps, pages: number): Promise<string> {
  if (pages > CONFIRM_LONG_IMAGE_PAGES) {
    const go = await deps.confirm(
      `这篇大概有 ${pages} 页那么长，出长图可能很慢或画不下。还要试吗？也可以先出 HTML。`,
    );
    if (!go) return REFUSED;
  }
  deps.status(pages > LONG_DOCUMENT_PAGES ? "这篇比较长，正在出长图…" : "正在出长图…");
  const image = await drawn(job, deps);
  const name = `${job.stem}.${job.format}`;
  const path = deps.join(job.outputDir, name);
  if (job.format === "webp") {
    let png: Uint8Array;
    try {
      png = await image.png();
    } catch (e) {
      throw new Error(imageErrorText(e instanceof Error ? e.message : String(e)));
    }
    try {
      await deps.saveCanvasImage(path, png, 92);
    } catch {
      throw new Error(WEBP_FAILED);
    }
  } else {
    const bytes = job.format === "png" ? await image.png() : await image.jpeg();
    await deps.saveBytes(path, bytes);
  }
  return `长图写好了 · ${name}${brokenNote(image.brokenImages)}`;
}

async function pdfExport(job: ExportJob, deps: ExportDeps, pages: number): Promise<string> {
  if (pages > PDF_PAGE_LIMIT) {
    const go = await deps.confirm(
      `这篇偏长，PDF 只会写出前 ${PDF_PAGE_LIMIT} 页。想要全文就改出 HTML。还出前面这些吗？`,
    );
    if (!go) return REFUSED;
  }
  deps.status(pages > LONG_DOCUMENT_PAGES ? "这篇比较长，正在出 PDF…" : "正在出 PDF…");
  const image = await drawn(job, deps);
  let made: { pdf: Uint8Array; pages: number; truncated: boolean };
  try {
    made = await image.pdf(PDF_PAGE_LIMIT);
  } catch (e) {
    throw new Error(imageErrorText(e instanceof Error ? e.message : String(e)));
  }
  await deps.saveBytes(deps.join(job.outputDir, `${job.stem}.pdf`), made.pdf);
  const head = made.truncated
    ? `只写出前 ${made.pages} 页，后面没写进去。想看全文，改出 HTML。`
    : `PDF 写好了 · 共 ${made.pages} 页`;
  return head + brokenNote(image.brokenImages);
}

/** Runs one export to its end; answers the final status (failures as their status text too). */
export async function runExport(job: ExportJob, deps: ExportDeps): Promise<string> {
  try {
    if (job.format === "wechat") return await articleExport(job, deps);
    if (!job.outputDir) return NEED_FOLDER;
    if (job.format === "html") {
      await deps.saveText(
        deps.join(job.outputDir, `${job.stem}.html`),
        htmlPage(job.stem, deps.render(true), job.theme),
      );
      return "HTML 写好了 · 浏览器打开就能看";
    }
    const pages = estimatePages(job.source);
    if (job.format === "png" || job.format === "jpg" || job.format === "webp")
      return await longImageExport(job, deps, pages);
    if (job.format === "pdf") return await pdfExport(job, deps, pages);
    return UNSUPPORTED;
  } catch (e) {
    return failureText(e instanceof Error ? e.message : String(e));
  }
}
