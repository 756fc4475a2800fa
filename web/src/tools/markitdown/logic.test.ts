// The converter's runner over a converter that writes nothing (the real one runs in the e2e
// tests), the friendly error table, and which files go on to the layout tool.
import { describe, expect, test } from "vitest";

import type { TaskRecord } from "../../db/tasks";
import type { RunnerContext } from "../../tasks/queue";
import { friendlyError, packageName } from "./package";
import {
  createMarkitdownRunner,
  markdownOutputs,
  markdownPathFor,
  NO_FOLDER,
  NO_INPUTS,
} from "./runner";

function run(
  inputs: string[],
  params: Record<string, unknown>,
  opts: { cancelAt?: number; failOn?: string } = {},
) {
  const steps: [number, string][] = [];
  const calls: [string, string][] = [];
  const ctx: RunnerContext = {
    task: { id: "t1", kind: "doc.toMarkdown", inputs, params } as unknown as TaskRecord,
    isCanceled: () => opts.cancelAt !== undefined && calls.length >= opts.cancelAt,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  const runner = createMarkitdownRunner(async (inputPath, outputPath) => {
    calls.push([inputPath, outputPath]);
    if (opts.failOn && inputPath.includes(opts.failOn)) throw new Error("转换失败（退出码 2)");
    return { outputPath };
  });
  return { result: runner(ctx), steps, calls };
}

describe("doc.toMarkdown runner", () => {
  test("three files: progress before each, names by stem, the folder as output", async () => {
    const { result, steps, calls } = run(
      ["/in/report.final.docx", "/in/.hidden", "/in/slides.PPTX"],
      { outputDir: "/out/md//" },
    );
    expect(await result).toEqual({
      output: "/out/md//",
      paramsPatch: {
        markitdownCount: 3,
        markitdownOutputs: ["/out/md/report.final.md", "/out/md/.hidden.md", "/out/md/slides.md"],
      },
    });
    expect(calls.map((c) => c[1])).toEqual([
      "/out/md/report.final.md",
      "/out/md/.hidden.md",
      "/out/md/slides.md",
    ]);
    expect(steps).toEqual([
      [5, "转换 (1/3)…"],
      [35, "转换 (2/3)…"],
      [65, "转换 (3/3)…"],
      [98, "正在收尾…"],
    ]);
  });

  test("one file is the output; a backslash folder joins with a backslash", async () => {
    const { result } = run(["C:\\docs\\a.b.xlsx"], { outputDir: "C:\\out\\" });
    expect(await result).toEqual({
      output: "C:\\out\\a.b.md",
      paramsPatch: { markitdownCount: 1, markitdownOutputs: ["C:\\out\\a.b.md"] },
    });
    expect(markdownPathFor("/out", "/x/report.final.docx")).toBe("/out/report.final.md");
  });

  test("a cancel between files stops with an empty result", async () => {
    const { result, calls } = run(
      ["/a.docx", "/b.docx", "/c.docx"],
      { outputDir: "/o" },
      { cancelAt: 1 },
    );
    expect(await result).toEqual({});
    expect(calls).toHaveLength(1);
  });

  test.each([
    [[], { outputDir: "/o" }, NO_INPUTS],
    [["/a.docx"], { outputDir: "  " }, NO_FOLDER],
    [["/a.docx"], {}, NO_FOLDER],
    [["/a.docx", "/fail2.docx", "/c.docx"], { outputDir: "/o" }, "转换失败（退出码 2)"],
  ])("%j with %j fails with %s", async (inputs, params, text) => {
    const { result, calls } = run(inputs, params, { failOn: "fail2" });
    await expect(result).rejects.toThrow(text);
    // A failure stops the batch: nothing after it is converted.
    expect(calls.some((c) => c[0] === "/c.docx")).toBe(false);
  });
});

describe("friendly errors", () => {
  const name = "markitdown-0.1.0-linux-x64.zip";
  test.each([
    ["", "没装上，检查网络后再试一次"],
    // Both say "zip": their own rows come before the broken-package row.
    ["这个文件读不了，换一个 zip", "这个文件读不了，换一个 zip"],
    [
      "扩展包还没传到下载站，浏览器也下不到。等包上传后再装，或先用本地 zip。",
      `下载站还没有 ${name}。有现成 zip 就「从本地安装」，或等包传上再一键装。`,
    ],
    [
      "HTTP 404 nosuchkey",
      `下载站还没有 ${name}。有现成 zip 就「从本地安装」，或等包传上再一键装。`,
    ],
    ["扩展包过小，可能不完整", `扩展包不完整，另下 ${name}，再点「从本地安装」`],
    ["扩展包校验不符，可能已损坏", `扩展包不完整，另下 ${name}，再点「从本地安装」`],
    [
      "这个包不是 Linux 用的。换 markitdown-*-linux-x64.zip，或「从本地安装」选 Linux 包。",
      `装错系统了 · 这台要 ${name}，换对再「从本地安装」`,
    ],
    [
      "这个包不是 Mac 用的。换 markitdown-*-mac-arm64.zip，或「从本地安装」选 Mac 包。",
      `装错系统了 · 这台要 ${name}，换对再「从本地安装」`,
    ],
    ["got WIN-X64 package", `装错系统了 · 这台要 ${name}，换对再「从本地安装」`],
    ["找不到 markitdown", `包里没有转换程序，另下 ${name} 再装`],
    ["找不到可以运行的可执行文件", `包里没有转换程序，另下 ${name} 再装`],
    [
      "这个包打不开，用浏览器另下一个，再点「从本地安装」",
      `这个包打不开，另下 ${name}，再点「从本地安装」`,
    ],
    ["Extract failed", `这个包打不开，另下 ${name}，再点「从本地安装」`],
    ["写到一半失败了，看看磁盘再试", "写到一半失败了，看看磁盘再试"],
    ["下载地址不受信任", `下载地址不对，浏览器下 ${name} 再「从本地安装」`],
    [
      "下载失败，网络不稳或连不上服务器",
      "网络不稳，下到一半断了。再试一次，或用浏览器下载后「从本地安装」",
    ],
    [
      "下载读到一半断了，再试一次",
      "网络不稳，下到一半断了。再试一次，或用浏览器下载后「从本地安装」",
    ],
    ["Operation TIMEOUT", "网络不稳，下到一半断了。再试一次，或用浏览器下载后「从本地安装」"],
    ["卸载失败: Permission denied", "卸不掉，过一会再试"],
    ["安装任务异常结束: panic", "没装上，检查网络后再试，或从本地装 zip"],
  ])("%s", (message, shown) => {
    expect(friendlyError(message, name)).toBe(shown);
  });

  test("this system's package: Linux, or the Windows one when the browser says Windows", () => {
    expect(packageName("Linux x86_64")).toBe("markitdown-0.1.0-linux-x64.zip");
    expect(packageName("Win32")).toBe("markitdown-0.1.0-win-x64.zip");
  });
});

describe("hand-over to the layout tool", () => {
  const task = (params: Record<string, unknown>, output?: string) =>
    ({ params, output }) as unknown as TaskRecord;
  test.each([
    [task({ markitdownOutputs: ["/o/a.md", "/o/b.MD", "/o/c.txt"] }, "/o"), ["/o/a.md", "/o/b.MD"]],
    [task({ markitdownOutputs: [] }, "/o/only.md"), ["/o/only.md"]],
    [task({}, "/o"), []],
  ])("%j", (t, paths) => {
    expect(markdownOutputs(t)).toEqual(paths);
  });
});
