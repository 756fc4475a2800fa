import { describe, expect, test } from "vitest";

import {
  applyRulePatch,
  buildPlans,
  canApply,
  checkPlans,
  DEFAULT_RENAME_RULE,
  type RenameRule,
  ruleFrom,
  sequenceHint,
} from "./plan";

const rule = (patch: Partial<RenameRule>): RenameRule => ({ ...DEFAULT_RENAME_RULE, ...patch });
const names = (paths: string[], r: RenameRule) => buildPlans(paths, r).map((p) => p.to);

describe("new names", () => {
  test.each([
    ["defaults number every file", ["/d/a.jpg", "/d/b.jpg"], {}, ["/d/001-a.jpg", "/d/002-b.jpg"]],
    [
      "a leading dot belongs to the base",
      ["/d/.env"],
      { prefix: "x", useSequence: false },
      ["/d/x.env"],
    ],
    [
      "the last dot splits",
      ["/d/a.tar.gz"],
      { suffix: "_1", useSequence: false },
      ["/d/a.tar_1.gz"],
    ],
    [
      "replace is plain text, every occurrence",
      ["/d/a.b.a.txt"],
      { replaceFrom: ".", replaceTo: "-", useSequence: false },
      ["/d/a-b-a.txt"],
    ],
    [
      "regex groups",
      ["/d/IMG_0042.jpg", "/d/cat.jpg"],
      {
        mode: "regex",
        regexPattern: "^IMG_(\\d+)",
        regexReplacement: "照片-$1",
        useSequence: false,
      },
      ["/d/照片-0042.jpg", "/d/cat.jpg"],
    ],
    [
      "only $1..$9, $& and $$ are special",
      ["/d/ab.txt"],
      {
        mode: "regex",
        regexPattern: "(a)(b)",
        regexReplacement: "$2$1[$&]$$$`$'$0",
        useSequence: false,
      },
      ["/d/ba[ab]$$`$'$0.txt"],
    ],
    [
      "the first match only",
      ["/d/aaa"],
      { mode: "regex", regexPattern: "a", regexReplacement: "b", useSequence: false },
      ["/d/baa"],
    ],
    [
      "start and width",
      ["/d/a", "/d/b"],
      { startIndex: "9", padWidth: "1" },
      ["/d/9-a", "/d/10-b"],
    ],
    [
      "unreadable numbers fall back to 1 and 3",
      ["/d/a"],
      { startIndex: "x", padWidth: "0" },
      ["/d/001-a"],
    ],
    ["width is clamped to 8", ["/d/a"], { padWidth: "12" }, ["/d/00000001-a"]],
    [
      '"\\" is part of a name',
      ["/d/a\\b.txt"],
      { prefix: "x-", useSequence: false },
      ["/d/x-a\\b.txt"],
    ],
  ])("%s", (_what, paths, patch, expected) => {
    expect(names(paths, rule(patch as Partial<RenameRule>))).toEqual(expected);
  });

  test("the preview shows every file with its new name", () => {
    expect(buildPlans(["/d/a.jpg"], rule({}))).toEqual([
      { from: "/d/a.jpg", to: "/d/001-a.jpg", newName: "001-a.jpg" },
    ]);
  });
});

describe("checks before queueing", () => {
  test.each([
    ["an unknown mode", ["/d/a"], { mode: "glob" }, "当前命名模式不可用"],
    ["a blank pattern", ["/d/a"], { mode: "regex", regexPattern: "  " }, "请输入正则表达式"],
    [
      "a broken pattern",
      ["/d/a"],
      { mode: "regex", regexPattern: "(" },
      /Invalid regular expression/,
    ],
    [
      "same name in one folder",
      ["/d/a1.jpg", "/d/a2.jpg"],
      { mode: "regex", regexPattern: "\\d", regexReplacement: "", useSequence: false },
      "目标文件名冲突: a.jpg",
    ],
    ["no change", ["/d/a.jpg"], { useSequence: false }, "没有需要重命名的文件"],
    [
      "a prefix that climbs out",
      ["/d/a.jpg"],
      { prefix: "../", useSequence: false },
      "新文件名无效: ../a.jpg",
    ],
    [
      "a prefix that makes a folder",
      ["/d/a.jpg"],
      { prefix: "x/", useSequence: false },
      "新文件名无效: x/a.jpg",
    ],
    [
      "a rule that empties a name",
      ["/d/abc"],
      { mode: "regex", regexPattern: ".*", regexReplacement: "", useSequence: false },
      "新文件名无效: ",
    ],
    [
      "a name of one dot",
      ["/d/ab"],
      { mode: "regex", regexPattern: "ab", regexReplacement: ".", useSequence: false },
      "新文件名无效: .",
    ],
    [
      "a name of two dots",
      ["/d/ab"],
      { mode: "regex", regexPattern: "ab", regexReplacement: "..", useSequence: false },
      "新文件名无效: ..",
    ],
  ])("%s", (_what, paths, patch, message) => {
    const checked = checkPlans(paths, rule(patch as Partial<RenameRule>));
    expect(checked && "error" in checked && checked.error).toMatch(message);
  });

  test("no files: nothing happens", () => {
    expect(checkPlans([], rule({}))).toBeNull();
  });

  test("one name in two folders is no conflict; unchanged plans are left out", () => {
    const checked = checkPlans(
      ["/x/a.jpg", "/y/a.jpg", "/y/b.jpg"],
      rule({ replaceFrom: "a", replaceTo: "c", useSequence: false }),
    );
    expect(checked).toEqual({
      plans: [
        { from: "/x/a.jpg", to: "/x/c.jpg", newName: "c.jpg" },
        { from: "/y/a.jpg", to: "/y/c.jpg", newName: "c.jpg" },
      ],
    });
  });
});

describe("number fields and the action", () => {
  test.each([
    [{ startIndex: "" }, false, "请填写起始序号"],
    [{ startIndex: "0" }, false, "起始序号须为 ≥ 1 的整数"],
    [{ startIndex: "1.5" }, false, "起始序号须为 ≥ 1 的整数"],
    [{ padWidth: "" }, false, "请填写序号位数"],
    [{ padWidth: "0" }, false, "位数须为 1–8 的整数"],
    [{ padWidth: "10" }, false, "不能超过 8"],
    [{ startIndex: "5", padWidth: "2" }, true, "从 5 起，2 位序号"],
  ])("%j", (patch, valid, text) => {
    const r = rule(patch);
    expect(sequenceHint(r)).toEqual({ valid, text });
    expect(canApply(1, r)).toBe(valid);
    expect(canApply(1, { ...r, useSequence: false })).toBe(true);
  });

  test("the action needs a file and, in regex mode, a pattern that compiles", () => {
    expect(canApply(0, rule({}))).toBe(false);
    expect(canApply(1, rule({ mode: "regex", regexPattern: "[" }))).toBe(false);
    expect(canApply(1, rule({ mode: "regex", regexPattern: "a" }))).toBe(true);
  });
});

test("a stored rule and a hand-over's patch keep only known keys of the right type", () => {
  expect(ruleFrom({ prefix: "p", useSequence: "no", other: 1 })).toEqual(rule({ prefix: "p" }));
  expect(ruleFrom(null)).toEqual(DEFAULT_RENAME_RULE);
  const patched = applyRulePatch(rule({ prefix: "p" }), {
    replaceFrom: "-压缩",
    replaceTo: "",
    useSequence: false,
  });
  expect(patched).toEqual(rule({ prefix: "p", replaceFrom: "-压缩", useSequence: false }));
  expect(applyRulePatch(patched, undefined)).toBe(patched);
});
