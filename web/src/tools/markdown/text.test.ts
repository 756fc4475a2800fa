// @vitest-environment jsdom
import { describe, expect, test } from "vitest";

import { uniqueAssetName } from "./assets";
import { estimatePages, statisticsLine } from "./document";
import * as ops from "./edit-ops";
import { findMatches, matchCounter, replaceAll, replaceCurrent, stepMatch } from "./find";
import { htmlToText, pastedText } from "./paste";

/** "|" marks the selection's ends in the table's texts (one "|" is a cursor). */
function state(marked: string): ops.TextState {
  const start = marked.indexOf("|");
  const rest = marked.slice(0, start) + marked.slice(start + 1);
  const second = rest.indexOf("|");
  if (second < 0) return { text: rest, start, end: start };
  return { text: rest.slice(0, second) + rest.slice(second + 1), start, end: second };
}
const marked = (s: ops.TextState) =>
  s.start === s.end
    ? s.text.slice(0, s.start) + "|" + s.text.slice(s.start)
    : s.text.slice(0, s.start) + "|" + s.text.slice(s.start, s.end) + "|" + s.text.slice(s.end);

test.each([
  ["", 0],
  ["   \n ", 0],
  ["a", 1],
  ["字".repeat(2800), 4],
  ["字".repeat(28001), 41],
])("page estimate of %#", (text, pages) => {
  expect(estimatePages(text)).toBe(pages);
});

test("statistics count CJK characters and runs of letters and digits", () => {
  expect(statisticsLine("你好 world 42\n第二行!")).toBe("2 行 · 7 字 · 16 字符");
  expect(statisticsLine("")).toBe("0 行 · 0 字 · 0 字符");
});

describe("toolbar operations", () => {
  test.each<[string, (s: ops.TextState) => ops.TextState, string, string]>([
    ["bold wraps", ops.toggleBold, "a |b| c", "a **|b|** c"],
    ["bold placeholder", ops.toggleBold, "a |", "a **|加粗|**"],
    ["bold off when surrounded", ops.toggleBold, "a **|b|** c", "a |b| c"],
    ["bold off when wrapped", ops.toggleBold, "a |**b**| c", "a |b| c"],
    ["heading 2", (s) => ops.setHeading(s, 2), "x\nti|tle", "x\n|## title|"],
    ["heading level changes", (s) => ops.setHeading(s, 1), "### ti|tle", "|# title|"],
    ["same heading again is body", (s) => ops.setHeading(s, 2), "## ti|tle", "|title|"],
    [
      "centre wraps lines",
      (s) => ops.setAlignment(s, "center"),
      "|a\n\nb|",
      '|<p style="text-align: center">a</p>\n\n<p style="text-align: center">b</p>|',
    ],
    [
      "centre again unwraps",
      (s) => ops.setAlignment(s, "center"),
      '<p style="text-align: center">|a|</p>',
      "|a|",
    ],
    [
      "left never unwraps",
      (s) => ops.setAlignment(s, "left"),
      '<p style="text-align: left">|a|</p>',
      '|<p style="text-align: left">a</p>|',
    ],
    ["quote on", ops.toggleQuote, "|a\n\nb|", "|> a\n\n> b|"],
    ["quote off", ops.toggleQuote, "|> a\n> b|", "|a\nb|"],
    ["list", ops.toggleList, "|a\n- b|", "|- a\n- b|"],
    ["link", ops.insertLink, "|x|", "|[x](https://)|"],
    ["code block", ops.codeBlock, "|", "|```\n代码\n```|"],
    [
      "colour",
      (s) => ops.applyColour(s, "color", "#d83931"),
      "a |b|",
      'a |<span style="color: #d83931">b</span>|',
    ],
    [
      "same colour unwraps",
      (s) => ops.applyColour(s, "color", "#d83931"),
      '<span style="color: #d83931">b|</span>',
      "|b|",
    ],
    [
      "other colour replaces",
      (s) => ops.applyColour(s, "color", "#245bdb"),
      '<span style="color: #d83931">b|</span>',
      '|<span style="color: #245bdb">b</span>|',
    ],
    [
      "background placeholder",
      (s) => ops.applyColour(s, "background-color", "#fff7e6"),
      "|",
      '|<span style="background-color: #fff7e6">文字</span>|',
    ],
    [
      "clear the line",
      ops.clearFormatting,
      '## <span style="color: #d83931">a|</span> **b**',
      "|a **b**|",
    ],
    [
      "clear a selection widened to tags",
      ops.clearFormatting,
      'x <span style="color: #d83931">|a|</span> y',
      "x |a| y",
    ],
  ])("%s", (_what, op, before, after) => {
    expect(marked(op(state(before)))).toBe(after);
  });

  test("image scale: the image on the line, then back to 100; no image says how", () => {
    const first = ops.scaleImage(state("![猫](a.png)|\n![狗](b.png)"), 50);
    expect(first.state.text).toBe('![猫](a.png "w50")\n![狗](b.png)');
    expect(first.message).toBe("已将「猫」缩放为 50%");
    const back = ops.scaleImage({ ...first.state, start: 3, end: 3 }, 50);
    expect(back.state.text).toBe("![猫](a.png)\n![狗](b.png)");
    expect(back.message).toBe("已将「猫」缩放为 100%");
    expect(ops.scaleImage(state("text|"), 30).message).toBe("请将光标放在图片行或选中图片");
  });
});

test("pasted HTML becomes text; formatting never comes along", () => {
  const html =
    "<html><head><title>t</title><style>p{}</style></head><body><h1>标题</h1><p>一<br>二</p><ul><li>甲</li><li>乙</li></ul><script>x()</script><p>尾</p></body></html>";
  expect(htmlToText(html)).toBe("标题\n\n一\n二\n\n- 甲\n- 乙\n\n尾\n\n");
  expect(
    pastedText(
      undefined,
      '## <span style="color: red">a</span>\n<p style="text-align: center">b</p>',
    ),
  ).toBe("a\nb");
});

test("find and replace: trimmed query, any case, wrapping, counts", () => {
  const text = "Cat cat CAT dog";
  expect(findMatches(text, " cat ")).toEqual([0, 4, 8]);
  expect(matchCounter(0, 3)).toBe("1 / 3");
  expect(matchCounter(0, 0)).toBe("无结果");
  expect(stepMatch(2, 3, 1)).toBe(0);
  expect(stepMatch(0, 3, -1)).toBe(2);
  expect(replaceCurrent(text, "cat", "猫", 1)).toEqual({
    text: "Cat 猫 CAT dog",
    current: 1,
    replaced: true,
  });
  expect(replaceAll(text, "cat", "猫")).toMatchObject({
    text: "猫 猫 猫 dog",
    message: "已替换 3 处",
  });
});

test("inserted images take the first free name", async () => {
  const taken = new Set(["pic.png", "pic-1.png", "x"]);
  const exists = async (n: string) => taken.has(n);
  expect(await uniqueAssetName("new.png", exists)).toBe("new.png");
  expect(await uniqueAssetName("pic.png", exists)).toBe("pic-2.png");
  taken.delete("pic-1.png");
  expect(await uniqueAssetName("pic.png", exists)).toBe("pic-1.png");
  expect(await uniqueAssetName("x", exists)).toBe("x-1");
  await expect(uniqueAssetName("pic.png", async () => true)).rejects.toThrow("无法生成唯一文件名");
});
