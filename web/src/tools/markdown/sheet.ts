// The document's own style sheet, scoped to `.markdown-preview`: the preview, the HTML page and
// the long image all use it.

const COMMON = `
.markdown-preview { font-family: -apple-system, "Noto Sans CJK SC", "Noto Sans SC", "Microsoft YaHei", sans-serif; word-break: break-word; }
.markdown-preview h1, .markdown-preview h2, .markdown-preview h3, .markdown-preview h4, .markdown-preview h5, .markdown-preview h6 { font-weight: 600; line-height: 1.35; margin: 1.2em 0 0.6em; }
.markdown-preview h1 { font-size: 1.7em; } .markdown-preview h2 { font-size: 1.4em; } .markdown-preview h3 { font-size: 1.2em; }
.markdown-preview p, .markdown-preview ul, .markdown-preview ol, .markdown-preview blockquote, .markdown-preview pre, .markdown-preview table { margin: 0 0 1em; }
.markdown-preview img { max-width: 100%; height: auto; display: inline-block; vertical-align: middle; }
.markdown-preview blockquote { padding: 6px 14px; border-left: 3px solid; }
.markdown-preview pre { padding: 12px; border-radius: 6px; overflow-x: auto; font-size: 13px; }
.markdown-preview code { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 0.92em; }
.markdown-preview table { border-collapse: collapse; }
.markdown-preview th, .markdown-preview td { border: 1px solid; padding: 6px 10px; }
.markdown-preview ul.contains-task-list { list-style: none; padding-left: 1.2em; }
.markdown-preview pre.mermaid { background: none; text-align: center; }
.markdown-preview .hljs-keyword, .markdown-preview .hljs-selector-tag, .markdown-preview .hljs-built_in { color: #c678dd; }
.markdown-preview .hljs-string, .markdown-preview .hljs-attr { color: #50a14f; }
.markdown-preview .hljs-number, .markdown-preview .hljs-literal { color: #d19a66; }
.markdown-preview .hljs-comment { color: #a0a1a7; font-style: italic; }
.markdown-preview .hljs-title, .markdown-preview .hljs-name { color: #4078f2; }
`;

export type Theme = "light" | "dark";

export const ARTICLE_SHEET: Record<Theme, string> = {
  light: `${COMMON}
.markdown-preview[data-theme="light"] { color: #1f2329; background: #ffffff; }
.markdown-preview[data-theme="light"] a { color: #3370ff; }
.markdown-preview[data-theme="light"] blockquote { color: #555; background: #f7f7f7; border-color: #ddd; }
.markdown-preview[data-theme="light"] pre, .markdown-preview[data-theme="light"] :not(pre) > code { background: #f4f5f7; }
.markdown-preview[data-theme="light"] th, .markdown-preview[data-theme="light"] td { border-color: #dfe1e5; }
`,
  dark: `${COMMON}
.markdown-preview[data-theme="dark"] { color: #e6e6e6; background: #0a0a0a; }
.markdown-preview[data-theme="dark"] a { color: #7aa2ff; }
.markdown-preview[data-theme="dark"] blockquote { color: #c8c8c8; background: #1a1a1a; border-color: #3a3a3a; }
.markdown-preview[data-theme="dark"] pre, .markdown-preview[data-theme="dark"] :not(pre) > code { background: #1c1c1e; }
.markdown-preview[data-theme="dark"] th, .markdown-preview[data-theme="dark"] td { border-color: #333; }
`,
};
