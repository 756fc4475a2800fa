// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { articleHtml, htmlPage } from "./article";
import { articleStatus, failureText, imageErrorText, readyFormat, TOO_LONG } from "./exports";
import { renderMarkdown, resolveImagePath, widthFromTitle } from "./render";

const ASSET = "http://127.0.0.1:1/__qb/asset/";
const isAsset = (src: string) => src.startsWith(ASSET);
const imageSrc = (src: string) =>
  /^(https?:|data:|blob:)/i.test(src)
    ? src
    : ASSET + encodeURIComponent(resolveImagePath(src, "/docs"));
const render = (md: string, highlight = true) => renderMarkdown(md, { highlight, imageSrc });

describe("rendering", () => {
  test("breaks, strikethrough, task lists, highlighting, mermaid blocks", () => {
    const html = render(
      "a\nb ~~gone~~\n\n- [x] done\n- [ ] todo\n\n```js\nconst x = 1;\n```\n\n```mermaid\ngraph TD; A-->B\n```",
    );
    expect(html).toContain("a<br>");
    expect(html).toContain("<s>gone</s>");
    expect(html).toContain(
      '<input class="task-list-item-checkbox" checked="" disabled="" type="checkbox">',
    );
    expect(html).toContain('<span class="hljs-keyword">const</span>');
    expect(html).toContain('<pre class="mermaid">graph TD; A--&gt;B\n</pre>');
    expect(render("```js\nconst x = 1;\n```", false)).not.toContain("hljs-keyword");
  });

  test("images: local paths through the asset address, wNN widths, web addresses kept", () => {
    const html = render(
      '![猫](img/cat.png "w50") ![远](https://x.test/a.png) <img src="../b.png" alt="b" style="width: 30%; position: fixed">',
    );
    expect(html).toContain(
      `src="${ASSET}${encodeURIComponent("/docs/img/cat.png")}" alt="猫" style="width: 50%"`,
    );
    expect(html).toContain('src="https://x.test/a.png"');
    expect(html).toContain(
      `src="${ASSET}${encodeURIComponent("/b.png")}" alt="b" style="width: 30%"`,
    );
    expect(widthFromTitle("w100")).toBe(100);
    expect(widthFromTitle("w0")).toBeUndefined();
    expect(widthFromTitle("w101")).toBeUndefined();
  });

  test("inline HTML keeps only colours, alignment and image widths", () => {
    const html = render(
      '<span style="color: #d83931; font-size: 90px">红</span> <mark style="background-color: rgb(1, 2, 3)">黄</mark> <span style="color: red">名</span>\n\n<p style="text-align: center; color: #fff">中</p>',
    );
    expect(html).toContain('<span style="color: #d83931">红</span>');
    expect(html).toContain('<mark style="background-color: rgb(1, 2, 3)">黄</mark>');
    expect(html).toContain("<span>名</span>");
    expect(html).toContain('<p style="text-align: center">中</p>');
  });
});

// Documents opened from anywhere run in the page that can write and rename the user's files.
describe("nothing in a document runs", () => {
  test.each([
    ["<script>alert(1)</script>", /<script/i],
    ["<img src=x onerror=alert(1)>", /onerror/i],
    ["<div onclick=alert(1)>d</div>", /onclick/i],
    ['<a href="javascript:alert(1)">j</a>', /javascript:/i],
    ["[j](javascript:alert(1))", /href="javascript/i],
    ["<svg onload=alert(1)><circle/></svg>", /onload|<svg/i],
    ["<details open ontoggle=alert(1)>t</details>", /ontoggle/i],
    ['<iframe src="https://x.test"></iframe>', /<iframe/i],
    ["<style>body{display:none}</style>", /<style/i],
    ['<object data="x.swf"></object><embed src="x">', /<object|<embed/i],
    ['<form action="https://x.test"><input name="q"></form>', /<form|<input/i],
  ])("%s", (source, forbidden) => {
    const html = render(source);
    const page = htmlPage("t", html, "light");
    const article = articleHtml(html, "clean", isAsset).html;
    for (const out of [html, article]) expect(out).not.toMatch(forbidden);
    // The page's own sheet holds the only style element.
    expect(page.match(/<style/g)).toHaveLength(1);
    expect(page.replace(/<style>[\s\S]*<\/style>/, "")).not.toMatch(forbidden);
  });
});

describe("article export", () => {
  test("local images become notices and are counted; web images stay", () => {
    const html = render("![图一](a.png)\n\n![](b.png)\n\n![web](https://x.test/c.png)");
    const { html: out, localImages } = articleHtml(html, "clean", isAsset);
    expect(localImages).toBe(2);
    expect(out).toContain("本地图「图一」贴不过去，到公众号后台再传");
    expect(out).toContain("这张本地图贴不过去，到公众号后台再传");
    expect(out).toContain('src="https://x.test/c.png"');
    expect(out).not.toContain(ASSET);
  });

  test.each([
    ["clean", "#1a1a1a", "#576b95", "1.75"],
    ["ink", "#1a5276", "#2471a3", "1.8"],
    ["warm", "#5d4037", "#8d6e63", "1.85"],
    ["nope", "#1a1a1a", "#576b95", "1.75"],
  ])("style %s is inlined", (id, heading, link, lineHeight) => {
    const { html } = articleHtml(render("# T\n\n[l](https://x.test)\n\n> q\n\n`c`"), id, isAsset);
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelector("section")!.getAttribute("style")).toContain(
      `line-height:${lineHeight}`,
    );
    expect(doc.querySelector("h1")!.getAttribute("style")).toContain(
      `font-size:22px;font-weight:600;color:${heading}`,
    );
    expect(doc.querySelector("a")!.getAttribute("style")).toContain(
      `color:${link};text-decoration:none`,
    );
    expect(doc.querySelector("blockquote")!.getAttribute("style")).toContain(
      "border-left:3px solid",
    );
  });

  test.each([
    [true, true, 0, "已复制，并写好了 HTML · 去微信后台粘贴就行"],
    [
      true,
      false,
      1,
      "已复制公众号 HTML · 去微信后台粘贴 · 有 1 张本地图贴不过去，到公众号后台再传",
    ],
    [
      false,
      true,
      3,
      "剪贴板没成，HTML 已写好 · 打开文件拷也行 · 有 3 张本地图贴不过去，到公众号后台再传",
    ],
    [false, false, 2, "复制没成 · 先选个输出目录再导出，能写到文件里"],
  ])("copied %s, written %s, %i local images", (copied, written, n, status) => {
    expect(articleStatus(copied, written, n)).toBe(status);
  });
});

test("export texts: unready formats, canvas limits, failures", () => {
  expect(readyFormat("mp")).toBe("wechat");
  expect(readyFormat("webp")).toBe("webp");
  expect(imageErrorText("Canvas area exceeds the maximum")).toBe(TOO_LONG);
  expect(imageErrorText("网络断了")).toBe("网络断了");
  expect(failureText("WebP 导出失败")).toBe("WebP 导出失败");
  expect(failureText("boom")).toBe("导出没成：boom");
});

test("the HTML page: language, title escaped, the article", () => {
  const page = htmlPage("a<b", "<p>x</p>", "dark");
  expect(page).toContain('<html lang="zh-CN">');
  expect(page).toContain("<title>a&lt;b</title>");
  expect(page).toContain('<article class="markdown-preview" data-theme="dark">');
  expect(page).toContain("max-width: 720px");
});
