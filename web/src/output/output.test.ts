import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  activeOutputs,
  checkOutputConflicts,
  conflictMessage,
  freeName,
  resolveOutputsAutomatically,
  type ConflictDialogs,
} from "./conflicts";
import { folderWatchOutputDir, resolveDefaultOutputDir } from "./default-dir";
import { extension, fileName, joinPath, parentFolder, stem } from "./paths";
import { predictOutputs, type OutputNameSettings, type TaskSpec } from "./predict";
import { expandTemplate } from "./template";

const settings: OutputNameSettings = {
  compressSuffix: "-压缩",
  formatSuffix: " ",
  watermarkSuffix: "",
};

describe("path helpers", () => {
  it.each([
    ["join", joinPath("/a/Out/", "n.pdf"), "/a/Out/n.pdf"],
    ["join backslash", joinPath("C:\\Out", "n.pdf"), "C:\\Out\\n.pdf"],
    ["join root", joinPath("/", "n"), "/n"],
    ["file name", fileName("/a/b/c.pdf"), "c.pdf"],
    ["file name windows", fileName("C:\\x\\y.docx"), "y.docx"],
    ["file name of a folder", fileName("/a/"), "/a/"],
    ["stem dotfile", stem("/h/.bashrc"), ".bashrc"],
    ["stem two dots", stem("/h/a.b.pdf"), "a.b"],
    ["stem dotted folder", stem("/h/v1.2/README"), "README"],
    ["parent", parentFolder("/x/y/"), "/x"],
    ["parent windows", parentFolder("C:\\x\\y.pdf"), "C:\\x"],
    ["parent of a bare name", parentFolder("y.pdf"), "y.pdf"],
    ["parent of /y", parentFolder("/y"), "/y"],
    ["extension", extension("/a/B.PDF"), "pdf"],
    ["extension dotted folder", extension("/home/u/v1.2/README"), ""],
    ["extension hidden folder", extension("~/.cache/notes"), ""],
    ["extension dotfile", extension("/h/.bashrc"), ""],
  ])("%s", (_name, got, want) => expect(got).toBe(want));
});

describe("name templates", () => {
  const now = new Date(2025, 2, 7, 9, 5);
  it.each([
    ["合并-{date}{time}.pdf", {}, "合并-202503070905.pdf"],
    ["合并-{date}{time}.pdf", { dateFormat: "ymd-hm" }, "合并-20250307-09050905.pdf"],
    ["{base}-p{page}.pdf", { base: "合同", index: 3 }, "合同-p3.pdf"],
    ["{name}/{base}/{page}/{index}", {}, "file/file/1/1"],
    ["{base}-{index}", { name: "甲", index: 0 }, "甲-0"],
    ["{name}-{date}", { name: "{date}" }, "{date}-20250307"],
  ])("%s with %j", (template, values, want) =>
    expect(expandTemplate(template, { ...values, now })).toBe(want),
  );
});

describe("predicted outputs", () => {
  const t = (kind: string, inputs: string[], params: Record<string, unknown> = {}): TaskSpec => ({
    kind,
    inputs,
    params: { outputDir: "/o", ...params },
  });
  it.each([
    [t("pdf.compress", ["/i/a.pdf"]), ["/o/a-压缩.pdf"]],
    [t("image.compress", ["/i/a.png"], { compressLevel: "strong" }), ["/o/a-压缩.jpg"]],
    [t("image.compress", ["/i/a.png"], {}), ["/o/a-压缩.png"]],
    [t("image.compress", ["/i/a.png"], { compressLevel: "standard" }), ["/o/a-压缩.png"]],
    [
      t("image.compress", ["/i/a.bmp", "/i/b.gif"], { compressLevel: "standard", forceWebp: true }),
      ["/o/a-压缩.jpg", "/o/b-压缩.jpg"],
    ],
    [t("image.format", ["/i/a.png"], { targetFormat: "tiff" }), ["/o/a-转换.jpg"]],
    [t("image.cleanup", ["/i/x.cleaned.PNG", "/i/y"]), ["/o/x.cleaned.png", "/o/y.cleaned.png"]],
    [t("excel.merge", ["", "/i/b.xlsx"]), ["/o/合并-合并.xlsx"]],
    [t("excel.merge", ["/i/q1.xlsx"], { outputPathOverride: "/o/x.xlsx" }), ["/o/x.xlsx"]],
    [t("pdf.watermark", ["/i/a.pdf"], { watermarkSuffix: "-印.pdf" }), ["/o/a-印.pdf"]],
    [t("pdf.watermark", ["/i/a.pdf"]), ["/o/a-水印.pdf"]],
    [t("pdf.watermark", ["/i/a.pdf"], { watermarkOutputMode: "replace" }), ["/i/a.pdf"]],
    [t("image.ocr", ["/i/a.png"], { outputPath: "/o/识别.txt" }), ["/o/识别.txt"]],
    [
      t("pdf.edit", ["/i/a.pdf", "/i/b.pdf"], {
        outputPathOverrides: { "/i/b.pdf": "/o/b-2.pdf" },
      }),
      ["/o/a-涂黑.pdf", "/o/b-2.pdf"],
    ],
    [t("pdf.merge", ["/i/a.pdf"]), []],
    [t("pdf.rotate", ["/i/a.pdf"], { outputDir: "" }), []],
  ])("%j", (task, want) => expect(predictOutputs(task, settings).map((o) => o.path)).toEqual(want));
});

describe("output conflicts on a real folder", () => {
  let dir: string;
  const exists = (p: string) =>
    stat(p).then(
      () => true,
      () => false,
    );
  const touch = (...names: string[]) => names.forEach((n) => writeFileSync(join(dir, n), "x"));
  const p = (n: string) => join(dir, n);
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), "qb-output-"));
    touch("a-压缩.pdf", "a-压缩-2.pdf", "b-压缩.pdf", "c-压缩.pdf", "d-压缩.pdf");
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  const compress = (...stems: string[]): TaskSpec[] =>
    stems.map((s) => ({
      kind: "pdf.compress",
      inputs: [`/in/${s}.pdf`],
      params: { outputDir: dir },
    }));
  const dialogs = (conflict: "suffix" | "other", overwrite = false) => {
    const asked: string[] = [];
    const d: ConflictDialogs = {
      askConflict: async (title, message) => (asked.push(title, message), conflict),
      confirmOverwrite: async (title, message) => (asked.push(title, message), overwrite),
    };
    return { d, asked };
  };

  it("free names count past taken variants, end in a time stamp, and work without a dot", async () => {
    expect(await freeName(p("a-压缩.pdf"), exists)).toBe(p("a-压缩-3.pdf"));
    expect(await freeName(p("new.pdf"), exists)).toBe(p("new.pdf"));
    expect(
      await freeName(
        p("README"),
        async () => true,
        new Set(),
        () => 1234,
      ),
    ).toBe(p("README-1234"));
    expect(await freeName(p("README"), async (q) => q === p("README"))).toBe(p("README-2"));
    expect(await freeName(p("n.pdf"), exists, new Set([p("n.pdf"), p("n-2.pdf")]))).toBe(
      p("n-3.pdf"),
    );
  });

  it.each([
    [["/o/a"], "\na"],
    [["/o/a", "/o/b", "C:\\o\\c"], "\na\nb\nc"],
    [["/o/a", "/o/b", "/o/c", "/o/d"], "\na\nb\nc\n…等4 个"],
  ])("the question lists %j as %j, with the count only past three", (paths, listed) => {
    expect(conflictMessage(paths)).toBe(
      `这些结果文件已经在了（不是又拖进了同一张原图）：${listed}\n\n自动加后缀就不会盖掉已有的。`,
    );
  });

  it("free names of files at the root keep their folder", async () => {
    const taken = async (q: string) => q === "/a.pdf" || q === "C:\\a.pdf";
    expect(await freeName("/a.pdf", taken)).toBe("/a-2.pdf");
    expect(await freeName("C:\\a.pdf", taken)).toBe("C:\\a-2.pdf");
    expect(await freeName("a.pdf", async (q) => q === "a.pdf")).toBe("a-2.pdf");
  });

  it("suffixes existing results and leaves the rest alone", async () => {
    const { d, asked } = dialogs("suffix");
    const out = await checkOutputConflicts(compress("a", "z"), d, { settings, exists });
    expect(asked[0]).toBe("结果文件已存在");
    expect(asked[1]).toContain("：\na-压缩.pdf\n\n");
    expect(out!.map((x) => x.params.outputPath)).toEqual([p("a-压缩-3.pdf"), undefined]);
  });

  it("overwrites only after the second question, and cancelling queues nothing", async () => {
    const tasks = compress("b", "c", "d", "a");
    const yes = dialogs("other", true);
    expect(await checkOutputConflicts(tasks, yes.d, { settings, exists })).toEqual(tasks);
    expect(yes.asked).toContain("确定覆盖已有文件？此操作不可撤销。");
    const no = dialogs("other", false);
    expect(await checkOutputConflicts(tasks, no.d, { settings, exists })).toBeNull();
    expect(no.asked[1]).toContain("\n…等4 个\n");
  });

  it("asks nothing when no output exists", async () => {
    const tasks = compress("y", "z");
    const { d, asked } = dialogs("suffix");
    expect(await checkOutputConflicts(tasks, d, { settings, exists })).toBe(tasks);
    expect(asked).toEqual([]);
  });

  it("gives two outputs of one batch with the same name distinct names", async () => {
    const tasks: TaskSpec[] = [
      {
        kind: "image.format",
        inputs: ["/in/m.png", "/in/m.jpg"],
        params: { outputDir: dir, targetFormat: "webp" },
      },
    ];
    const { d, asked } = dialogs("suffix");
    const out = await checkOutputConflicts(tasks, d, { settings, exists });
    expect(asked).toEqual([]);
    expect(out![0].params.outputPathOverrides).toEqual({ "/in/m.jpg": p("m-转换-2.webp") });
  });

  it("never writes over an input of the batch, except a watermark that replaces its own", async () => {
    const input = p("c-压缩.pdf");
    const tasks: TaskSpec[] = [
      ...compress("c"),
      { kind: "pdf.compress", inputs: [input], params: { outputDir: dir } },
      {
        kind: "pdf.watermark",
        inputs: [p("d-压缩.pdf")],
        params: { outputDir: dir, watermarkOutputMode: "replace" },
      },
    ];
    const { d } = dialogs("other", true);
    const out = await checkOutputConflicts(tasks, d, { settings, exists });
    expect(out!.map((x) => x.params.outputPath)).toEqual([p("c-压缩-2.pdf"), undefined, undefined]);
  });

  it("a clean-up of a cleaned image rewrites it; a fresh one beside an old result still asks", async () => {
    touch("e.cleaned.png");
    const cleanup = (input: string): TaskSpec => ({
      kind: "image.cleanup",
      inputs: [input],
      params: { outputDir: dir, mode: "blackout" },
    });
    const again = dialogs("suffix");
    const own = await checkOutputConflicts([cleanup(p("e.cleaned.png"))], again.d, {
      settings,
      exists,
    });
    expect(again.asked).toEqual([]);
    expect(own![0].params.outputPathOverrides).toBeUndefined();
    const fresh = dialogs("suffix");
    const out = await checkOutputConflicts([cleanup(p("e.png"))], fresh.d, { settings, exists });
    expect(fresh.asked[0]).toBe("结果文件已存在");
    expect(out![0].params.outputPathOverrides).toEqual({ [p("e.png")]: p("e.cleaned-2.png") });
  });

  it("reserves the outputs of queued tasks so a later batch picks another name", async () => {
    const first = await resolveOutputsAutomatically<TaskSpec>(
      [
        {
          kind: "image.compress",
          inputs: ["/w/s.png"],
          params: { outputDir: dir, compressLevel: "strong" },
        },
      ],
      { settings, exists },
    );
    expect(first[0].params.outputPathOverrides).toBeUndefined();
    const reserved = activeOutputs(
      first.map((x) => ({ ...x, status: "queued" })),
      settings,
    );
    const second = await resolveOutputsAutomatically<TaskSpec>(
      [
        {
          kind: "image.compress",
          inputs: ["/w/s.jpg"],
          params: { outputDir: dir, compressLevel: "standard" },
        },
      ],
      { settings, exists, reserved },
    );
    expect(second[0].params.outputPathOverrides).toEqual({ "/w/s.jpg": p("s-压缩-2.jpg") });
  });
});

describe("default output folder", () => {
  it("prefers the setting, then the shell, then nothing", async () => {
    const fail = async () => Promise.reject(new Error("no"));
    expect(
      await resolveDefaultOutputDir({ configuredDir: () => "/cfg", nativeDefaultDir: fail }),
    ).toBe("/cfg");
    expect(
      await resolveDefaultOutputDir({
        configuredDir: () => "",
        nativeDefaultDir: async () => "/d",
      }),
    ).toBe("/d");
    expect(await resolveDefaultOutputDir({ configuredDir: () => "", nativeDefaultDir: fail })).toBe(
      "",
    );
    expect(
      await folderWatchOutputDir(
        { configuredDir: () => " /cfg ", nativeDefaultDir: fail },
        " 压缩 ",
      ),
    ).toBe("/cfg/压缩");
    expect(
      await folderWatchOutputDir(
        { configuredDir: () => "", nativeDefaultDir: async () => "/d" },
        "",
      ),
    ).toBe("/d");
  });
});
