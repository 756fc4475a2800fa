// The exported forms of a rendered document: article HTML for pasting into a social-media editor,
// and a stand-alone HTML page.
import { ARTICLE_SHEET, type Theme } from "./sheet";

export type ArticleStyleId = "clean" | "ink" | "warm";

interface ArticleStyle {
  id: ArticleStyleId;
  label: string;
  description: string;
  body: string;
  heading: string;
  quoteBackground: string;
  quoteBorder: string;
  link: string;
  codeBackground: string;
  fontSize: string;
  lineHeight: string;
}

export const ARTICLE_STYLES: readonly ArticleStyle[] = [
  {
    id: "clean",
    label: "清爽",
    description: "黑字白底，适合多数文章",
    body: "#333333",
    heading: "#1a1a1a",
    quoteBackground: "#f7f7f7",
    quoteBorder: "#dddddd",
    link: "#576b95",
    codeBackground: "#f0f0f0",
    fontSize: "16px",
    lineHeight: "1.75",
  },
  {
    id: "ink",
    label: "墨蓝",
    description: "标题偏蓝，偏正式",
    body: "#2c3e50",
    heading: "#1a5276",
    quoteBackground: "#eaf2f8",
    quoteBorder: "#aed6f1",
    link: "#2471a3",
    codeBackground: "#e8eef3",
    fontSize: "16px",
    lineHeight: "1.8",
  },
  {
    id: "warm",
    label: "暖灰",
    description: "阅读感软一点",
    body: "#3d3d3d",
    heading: "#5d4037",
    quoteBackground: "#faf6f1",
    quoteBorder: "#e0d5c8",
    link: "#8d6e63",
    codeBackground: "#f5efe8",
    fontSize: "16px",
    lineHeight: "1.85",
  },
];

export const articleStyle = (id: string): ArticleStyle =>
  ARTICLE_STYLES.find((s) => s.id === id) ?? ARTICLE_STYLES[0]!;

const FONT_LIST =
  "-apple-system,BlinkMacSystemFont,'PingFang SC','Hiragino Sans GB','Microsoft YaHei',sans-serif";
const NOTICE_STYLE =
  "border:1px dashed #bbbbbb;color:#999999;padding:12px;text-align:center;font-size:14px;border-radius:4px;";

const WEB_ADDRESS = /^(https?:|data:|blob:)/i;

/** Addresses a social-media editor cannot fetch: asset, file and the page's own addresses. */
export function isLocalImage(src: string, isAsset: (src: string) => boolean): boolean {
  return isAsset(src) || /^(asset:|file:|qb:)/i.test(src) || !WEB_ADDRESS.test(src);
}

function elementStyles(s: ArticleStyle): Record<string, string> {
  const heading = (size: number) =>
    `font-size:${size}px;font-weight:600;color:${s.heading};margin:1.2em 0 0.6em;`;
  return {
    h1: heading(22),
    h2: heading(18),
    h3: heading(16),
    p: `color:${s.body};margin:0 0 1em;`,
    blockquote: `color:${s.body};background:${s.quoteBackground};border-left:3px solid ${s.quoteBorder};margin:0 0 1em;padding:8px 12px;`,
    a: `color:${s.link};text-decoration:none;`,
    code: `background:${s.codeBackground};border-radius:3px;padding:1px 4px;`,
    pre: `background:${s.codeBackground};padding:12px;font-size:13px;overflow-x:auto;border-radius:4px;`,
  };
}

/** The article for pasting: local images become notices (counted), every element styled inline. */
export function articleHtml(
  rendered: string,
  styleId: string,
  isAsset: (src: string) => boolean,
): { html: string; localImages: number } {
  const style = articleStyle(styleId);
  const doc = new DOMParser().parseFromString(`<body>${rendered}</body>`, "text/html");
  const body = doc.body;
  for (const el of body.querySelectorAll("script")) el.remove();
  for (const el of body.querySelectorAll("*")) {
    for (const attr of [...el.attributes]) {
      if (attr.name.toLowerCase().startsWith("on")) el.removeAttribute(attr.name);
      else if (/javascript:/i.test(attr.value)) el.removeAttribute(attr.name);
    }
  }
  let localImages = 0;
  for (const img of body.querySelectorAll("img")) {
    if (!isLocalImage(img.getAttribute("src") ?? "", isAsset)) continue;
    localImages++;
    const alt = img.getAttribute("alt")?.trim();
    const notice = doc.createElement("p");
    notice.setAttribute("style", NOTICE_STYLE);
    notice.textContent = alt
      ? `本地图「${alt}」贴不过去，到公众号后台再传`
      : "这张本地图贴不过去，到公众号后台再传";
    // A paragraph cannot sit inside a paragraph: the notice takes the place of the image's block.
    const block = img.closest("p");
    if (block && block.textContent?.trim() === "" && block.querySelectorAll("img").length === 1)
      block.replaceWith(notice);
    else img.replaceWith(notice);
  }
  const styles = elementStyles(style);
  for (const [tag, css] of Object.entries(styles))
    for (const el of body.querySelectorAll(tag)) {
      if (el.getAttribute("style") === NOTICE_STYLE) continue;
      el.setAttribute("style", css + (el.getAttribute("style") ?? ""));
    }
  const section = `<section style="font-size:${style.fontSize};line-height:${style.lineHeight};color:${style.body};font-family:${FONT_LIST};letter-spacing:0.02em;word-break:break-word;overflow-wrap:break-word;">${body.innerHTML}</section>`;
  return { html: section, localImages };
}

/** A complete page that any browser opens. */
export function htmlPage(stem: string, rendered: string, theme: Theme): string {
  const title = stem.replace(/&/g, "&amp;").replace(/</g, "&lt;");
  return `<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title>
<style>
body { margin: 0; background: ${theme === "dark" ? "#0a0a0a" : "#ffffff"}; }
.markdown-preview { max-width: 720px; margin: 0 auto; padding: 48px 32px; font-size: 14px; line-height: 1.7; box-sizing: border-box; }
${ARTICLE_SHEET[theme]}
</style>
</head>
<body>
<article class="markdown-preview" data-theme="${theme}">
${rendered}
</article>
</body>
</html>
`;
}
