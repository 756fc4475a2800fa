// The PDF runners with a recording context, and through the real queue for cancellation.
import { existsSync, mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import type { TaskRecord } from "../../db/tasks";
import { bindHostShell, releaseHostShell } from "../../test-support/host-shell";
import { makePdfFixtures, pdfInfo, type PdfFixtures } from "../../test-support/pdf-fixtures";
import { probedQueue, settle, waitFor } from "../../test-support/queue-host";
import type { RunnerContext, TaskRunner } from "../../tasks/queue";
import { createPdfRunners } from "./runners";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
// Rendering and recognition through a real core: slow on a loaded machine, never hung.
vi.setConfig({ testTimeout: 120_000, hookTimeout: 180_000 });
vi.mock("../../canvas/port", () => import("../../test-support/node-canvas"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
let out: string;
const runners = createPdfRunners({
  outputNames: () => ({ compressSuffix: "", formatSuffix: "", watermarkSuffix: "" }),
  defaultOutputDir: async () => out,
  ocrSettings: () => ({ language: "zh", minConfidence: 0.6 }),
});

beforeAll(async () => {
  [f] = await Promise.all([makePdfFixtures(), bindHostShell()]);
  out = mkdtempSync(join(tmpdir(), "qb-runners-"));
}, 180_000);
afterAll(releaseHostShell);

function task(kind: string, inputs: string[], params: Record<string, unknown>): TaskRecord {
  return {
    id: "t1",
    kind,
    title: kind,
    inputs,
    output: null,
    params,
    status: "running",
    progress: 0,
    current: null,
    error: null,
    batchId: null,
    priority: 0,
    createdAt: 0,
    startedAt: 0,
    finishedAt: null,
  } as unknown as TaskRecord;
}

async function record(
  kind: string,
  inputs: string[],
  params: Record<string, unknown>,
  cancelAfter = Infinity,
) {
  const steps: [number, string][] = [];
  const ctx: RunnerContext = {
    task: task(kind, inputs, params),
    isCanceled: () => steps.length >= cancelAfter,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  const result = await (runners[kind] as TaskRunner)(ctx);
  return { steps, result };
}

describe("progress and results", () => {
  test("split reports each page as 拆分第 n 页 (n/12)…", async () => {
    const dir = join(out, "split");
    const { steps, result } = await record("pdf.split", [f.report], {
      outputDir: dir,
      splitMode: "each-page",
    });
    expect(steps[0]).toEqual([10, "读取 PDF…"]);
    expect(steps[3]).toEqual([34, "拆分第 3 页 (3/12)…"]);
    expect(steps.at(-1)).toEqual([90, "拆分第 12 页 (12/12)…"]);
    expect(result).toEqual({ output: dir });
    expect(readdirSync(dir)).toHaveLength(12);
  });

  test("compression: the level's steps, the default suffix, the sizes in the result", async () => {
    const { steps, result } = await record("pdf.compress", [f.alpha], {
      outputDir: out,
      compressLevel: "strong",
    });
    expect(steps.map(([p]) => p)).toEqual([20, 50, 64, 78, 92]);
    expect(steps[1][1]).toBe("较强压缩中（栅格化页面）…");
    expect(steps[2][1]).toBe("压缩第 1/3 页…");
    expect(result?.output).toBe(join(out, "alpha-压缩.pdf"));
    expect(result?.paramsPatch).toMatchObject({ compressLevel: "strong" });
    expect(result?.paramsPatch?.compressAfter).toBeGreaterThan(0);

    const standard = await record("pdf.compress", [f.alpha], {
      outputDir: out,
      outputPath: join(out, "s.pdf"),
    });
    expect(standard.steps).toEqual([
      [20, "分析 PDF 结构…"],
      [50, "标准压缩中…"],
    ]);
    expect(standard.result?.output).toBe(join(out, "s.pdf"));
  }, 120_000);

  test.each([
    ["pdf.compress", [], { outputDir: "/tmp" }, "缺少输入文件"],
    ["pdf.compress", ["/x.pdf"], { compressLevel: "custom" }, "无效的压缩档位"],
    ["pdf.split", [], {}, "缺少输入文件"],
    ["pdf.rotate", [], {}, "缺少输入文件"],
    ["pdf.organize", [], {}, "缺少输入文件"],
  ])("%s with inputs %j and %j fails with %s", async (kind, inputs, params, message) => {
    await expect(record(kind, inputs as string[], params)).rejects.toThrow(message);
  });

  test("merge keeps the skipped files' names and messages", async () => {
    const outputPath = join(out, "m.pdf");
    const { steps, result } = await record("pdf.merge", [f.alpha, f.garbage, f.beta], {
      outputPath,
    });
    expect(steps).toEqual([
      [15, "读取 3 个文件…"],
      [45, "合并页面 (1/3)…"],
      [92, "写入输出文件…"],
    ]);
    expect(result?.output).toBe(outputPath);
    expect(result?.paramsPatch?.mergeMergedCount).toBe(2);
    expect(result?.paramsPatch?.mergeSkipped).toEqual([
      { name: "garbage", error: expect.stringMatching(/^Failed to parse PDF/) },
    ]);
  });

  test("rotation of a range, organisation of all pages when none are given", async () => {
    const rotated = await record("pdf.rotate", [f.alpha], {
      outputDir: out,
      rotateBy: 90,
      rotatePageMode: "range",
      pageRangeExpr: "2-3",
    });
    expect(rotated.steps.at(-1)).toEqual([55, "旋转 2 页（90°）…"]);
    expect(pdfInfo(rotated.result!.output!, "-f", "1", "-l", "3")).toMatch(/Page\s+3 rot:\s+90/);
    await expect(
      record("pdf.rotate", [f.alpha], {
        outputDir: out,
        rotateBy: 90,
        rotatePageMode: "range",
        pageRangeExpr: "5",
      }),
    ).rejects.toThrow("页码 5 超出文档页数（共 3 页）");

    const organized = await record("pdf.organize", [f.alpha], { outputDir: out, pageIndices: [] });
    expect(organized.steps).toEqual([
      [15, "读取 PDF…"],
      [50, "整理页面…"],
    ]);
    expect(organized.result?.output).toBe(join(out, "alpha-organized.pdf"));
  });

  test("images to PDF", async () => {
    const outputPath = join(out, "pics.pdf");
    const { steps, result } = await record("pdf.images", [f.png100, f.jpeg], {
      outputPath,
      pageSize: "a4",
    });
    expect(steps).toEqual([
      [20, "加载 2 张图片…"],
      [50, "排版页面 (1/2)…"],
      [95, "导出 PDF…"],
    ]);
    expect(result?.output).toBe(outputPath);
    expect(pdfInfo(outputPath)).toMatch(/Pages:\s+2/);
  });

  test("a cancellation between steps returns {} and writes nothing more", async () => {
    const dir = join(out, "cancel");
    const { result } = await record(
      "pdf.split",
      [f.report],
      { outputDir: dir, splitMode: "each-page" },
      3,
    );
    expect(result).toEqual({});
    expect(readdirSync(dir).length).toBeLessThan(12);
    const merged = join(out, "cancelled-merge.pdf");
    expect(await record("pdf.merge", [f.alpha, f.beta], { outputPath: merged }, 1)).toMatchObject({
      result: {},
    });
    expect(existsSync(merged)).toBe(false);
  });
});

test("a task cancelled while it runs ends canceled, never failed", async () => {
  const host = await bindHostShell();
  const { queue } = await probedQueue(host);
  let cancel: () => void = () => {};
  const split = runners["pdf.split"] as TaskRunner;
  queue.registerRunner("pdf.split", (ctx) => {
    cancel();
    return split(ctx);
  });
  await queue.init();
  const id = await queue.enqueue({
    kind: "pdf.split",
    title: "拆分",
    inputs: [f.report],
    params: { outputDir: join(out, "queued"), splitMode: "each-page" },
  });
  cancel = () => void queue.cancel(id);
  await waitFor(
    () => ["done", "failed", "canceled"].includes(queue.getTask(id)!.status),
    "final status",
  );
  expect(queue.getTask(id)!.status).toBe("canceled");
  await settle(300); // the final status reaches the database before the shell stops
});
