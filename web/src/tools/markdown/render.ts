// Markdown to safe HTML for the preview and every export.
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import css from "highlight.js/lib/languages/css";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import markdown from "highlight.js/lib/languages/markdown";
import python from "highlight.js/lib/languages/python";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import MarkdownIt from "markdown-it";
import taskLists from "markdown-it-task-lists";

import { sanitizeHtml } from "./sanitize";

export const LARGE_SOURCE_CHARS = 200 * 1024;

const LANGUAGES = { bash, css, javascript, json, markdown, python, typescript, xml };
for (const [name, language] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, language);
// The aliases the documents use beside the languages' own names.
hljs.registerAliases(["html"], { languageName: "xml" });
hljs.registerAliases(["js"], { languageName: "javascript" });
hljs.registerAliases(["md"], { languageName: "markdown" });
hljs.registerAliases(["py"], { languageName: "python" });
hljs.registerAliases(["ts"], { languageName: "typescript" });

export interface RenderOptions {
  highlight: boolean;
  /** The address an image's path is shown through; http, https, data and blob stay as they are. */
  imageSrc: (src: string) => string;
}

const escapeHtml = (s: string) =>
  s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

function highlightCode(code: string, lang: string): string {
  try {
    if (lang && hljs.getLanguage(lang))
      return hljs.highlight(code, { language: lang, ignoreIllegals: true }).value;
    return hljs.highlightAuto(code).value;
  } catch {
    return escapeHtml(code);
  }
}

const REMOTE = /^(https?:|data:|blob:)/i;

/** The folder an image's relative path starts from, joined the Linux way. */
export function resolveImagePath(src: string, baseDir: string): string {
  if (REMOTE.test(src)) return src;
  let path = src;
  try {
    path = decodeURI(src);
  } catch {
    /* kept as written */
  }
  if (path.startsWith("file://")) path = path.slice("file://".length);
  if (path.startsWith("/") || !baseDir) return path;
  const parts = `${baseDir.replace(/\/+$/, "")}/${path}`.split("/");
  const out: string[] = [];
  for (const part of parts) {
    if (part === "..") out.pop();
    else if (part !== ".") out.push(part);
  }
  return out.join("/");
}

/** "wNN" titles (1..100) set an image's width in percent. */
export function widthFromTitle(title: string | null | undefined): number | undefined {
  const m = /^w(\d{1,3})$/.exec(title?.trim() ?? "");
  const n = m ? Number(m[1]) : NaN;
  return n >= 1 && n <= 100 ? n : undefined;
}

function createMarkdown(options: RenderOptions) {
  const md = new MarkdownIt({
    html: true,
    linkify: true,
    breaks: true,
    highlight: options.highlight
      ? (code, lang) => highlightCode(code, lang.trim().split(/\s+/)[0] ?? "")
      : undefined,
  });
  md.use(taskLists, { label: true });

  const fence = md.renderer.rules.fence!;
  md.renderer.rules.fence = (tokens, idx, opts, env, self) => {
    const token = tokens[idx]!;
    if (token.info.trim().startsWith("mermaid"))
      return `<pre class="mermaid">${escapeHtml(token.content)}</pre>\n`;
    return fence(tokens, idx, opts, env, self);
  };

  md.renderer.rules.image = (tokens, idx, _opts, env, self) => {
    const token = tokens[idx]!;
    const src = String(token.attrGet("src") ?? "");
    const alt = self.renderInlineAsText(token.children ?? [], _opts, env);
    const width = widthFromTitle(String(token.attrGet("title") ?? ""));
    const style = width ? ` style="width: ${width}%"` : "";
    return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${style}>`;
  };
  return md;
}

/**
 * Renders and sanitises. Raw <img> elements get the same address rule as Markdown images, so
 * `imageSrc` must leave an address it made alone.
 */
export function renderMarkdown(source: string, options: RenderOptions): string {
  const clean = sanitizeHtml(createMarkdown(options).render(source));
  if (!clean.includes("<img")) return clean;
  const doc = new DOMParser().parseFromString(`<body>${clean}</body>`, "text/html");
  for (const img of doc.body.querySelectorAll("img")) {
    const src = img.getAttribute("src");
    if (src) img.setAttribute("src", options.imageSrc(src));
  }
  return doc.body.innerHTML;
}
