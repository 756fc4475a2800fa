// The watermark, black-out and bundle runners against a real shell, and the bundle through the
// real queue (its password, a restored task, a cancel).
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createCanvas } from "@napi-rs/canvas";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { insertTasks, listTasks, type TaskRecord } from "../../db/tasks";
import { bindHostShell, releaseHostShell } from "../../test-support/host-shell";
import {
  makePdfFixtures,
  pdfText,
  qpdfCheck,
  readBytes,
  type PdfFixtures,
} from "../../test-support/pdf-fixtures";
import { probedQueue, settle, waitFor } from "../../test-support/queue-host";
import type { ShellHost } from "../../test-support/shell-host";
import { type RunnerContext, SECRET_MISSING_TEXT, type TaskRunner } from "../../tasks/queue";
import { createPdfMarkRunners } from "./mark-runners";

vi.mock("../../shell-api", () => import("../../test-support/host-shell"));
vi.mock("../../canvas/port", () => import("../../test-support/node-canvas"));
vi.mock("./pdfjs-lib", () => import("../../test-support/node-pdfjs"));

let f: PdfFixtures;
let out: string;
let host: ShellHost;
let font: Uint8Array | null = null;
const runners = createPdfMarkRunners({
  outputNames: () => ({ compressSuffix: "", formatSuffix: "", watermarkSuffix: "" }),
  defaultOutputDir: async () => out,
  dateFormat: () => "ymd",
  loadFont: async () => font,
});

beforeAll(async () => {
  [f, host] = await Promise.all([makePdfFixtures(), bindHostShell()]);
  out = mkdtempSync(join(tmpdir(), "qb-mark-"));
}, 120_000);
afterAll(releaseHostShell);

function task(kind: string, inputs: string[], params: Record<string, unknown>): TaskRecord {
  return {
    id: "t1",
    kind,
    title: kind,
    inputs,
    params,
    status: "running",
    progress: 0,
    priority: 0,
    createdAt: 0,
  } as TaskRecord;
}

async function record(kind: string, inputs: string[], params: Record<string, unknown>) {
  const steps: [number, string][] = [];
  const ctx: RunnerContext = {
    task: task(kind, inputs, params),
    isCanceled: () => false,
    onProgress: (p, t) => steps.push([p, t ?? ""]),
  };
  const result = await (runners[kind] as TaskRunner)(ctx);
  return { steps, result };
}

const copy = (path: string, name: string) => {
  const to = join(out, name);
  copyFileSync(path, to);
  return to;
};

/** A red ring on a white square: the stamp the knock-out is for. */
function stampFile(): string {
  const c = createCanvas(100, 100);
  const ctx = c.getContext("2d");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, 100, 100);
  ctx.strokeStyle = "#d01010";
  ctx.lineWidth = 10;
  ctx.beginPath();
  ctx.arc(50, 50, 35, 0, Math.PI * 2);
  ctx.stroke();
  const path = join(out, "章.png");
  writeFileSync(path, c.toBuffer("image/png"));
  return path;
}

const images = (path: string) =>
  execFileSync("pdfimages", ["-list", path], { encoding: "utf8" }).trim().split("\n").slice(2);

describe("watermark runner", () => {
  test("a range of pages, the token text, the suffix from the task", async () => {
    // Latin text: with the font there it would be embedded whole, 14 MB through the loopback.
    font = null;
    const input = copy(f.alpha, "contract.PDF");
    const { steps, result } = await record("pdf.watermark", [input], {
      outputDir: out,
      watermarkText: "{文件名}-{页码}",
      watermarkPageMode: "range",
      pageRangeExpr: "1,3",
      watermarkSuffix: "-wm.pdf",
    });
    expect(steps).toEqual([
      [20, "读取 PDF…"],
      [55, "添加文字水印…"],
    ]);
    expect(result?.output).toBe(join(out, "contract-wm.pdf"));
    expect(pdfText(result!.output!, 3)).toContain("contract-3");
    expect(pdfText(result!.output!, 2)).not.toContain("contract");
  });

  test("an image watermark", async () => {
    const { steps, result } = await record("pdf.watermark", [f.alpha], {
      outputDir: out,
      watermarkKind: "image",
      watermarkImagePath: f.png100,
    });
    expect(steps[1]).toEqual([55, "添加图片水印…"]);
    expect(result?.output).toBe(join(out, "alpha-水印.pdf"));
    expect(images(result!.output!)).toHaveLength(3);
  });

  test("replace writes over the input; a failing watermark leaves it as it was", async () => {
    const input = copy(f.beta, "replace.pdf");
    const before = readFileSync(input);
    font = null;
    await expect(
      record("pdf.watermark", [input], { watermarkText: "机密", watermarkOutputMode: "replace" }),
    ).rejects.toThrow("水印含中文但未加载字体文件");
    expect(readFileSync(input).equals(before)).toBe(true);
    const { result } = await record("pdf.watermark", [input], {
      watermarkText: "OVER",
      watermarkOutputMode: "replace",
    });
    expect(result?.output).toBe(input);
    expect(pdfText(input, 1)).toContain("OVER");
    expect(readdirSync(out).filter((n) => n.startsWith("replace"))).toEqual(["replace.pdf"]);
  });

  test.each([
    [[], {}, "缺少输入文件"],
    [["IN"], { watermarkKind: "image" }, "请选择水印图片"],
    [["IN"], { watermarkKind: "image", watermarkImagePath: "GIF" }, "不支持的图片格式「.gif」"],
  ])("inputs %j with %j fail with %s", async (inputs, given, message) => {
    const list = (inputs as string[]).map((i) => (i === "IN" ? f.alpha : i));
    const params: Record<string, unknown> = { ...given };
    if (params.watermarkImagePath === "GIF") params.watermarkImagePath = copy(f.png100, "x.gif");
    await expect(record("pdf.watermark", list, { outputDir: out, ...params })).rejects.toThrow(
      message,
    );
  });
});

describe("black-out and stamp runner", () => {
  test("regions and a knocked-out stamp on one page; the output is named -涂黑", async () => {
    const { steps, result } = await record("pdf.edit", [f.alpha], {
      outputDir: out,
      mode: "stamp",
      regions: [{ id: "r-1", pageIndex: 0, x: 0, y: 0, w: 1, h: 0.2 }],
      stampImagePath: stampFile(),
      stampAllPages: false,
      pageIndex: 1,
      stampX: 0.5,
      stampY: 0.5,
    });
    expect(steps).toEqual([
      [20, "读取 PDF…"],
      [55, "正在弄…"],
    ]);
    expect(result?.output).toBe(join(out, "alpha-涂黑.pdf"));
    const list = images(result!.output!);
    // Page 1 rasterised; page 2 stamped with a PNG whose knocked-out margin is a soft mask.
    expect(list.map((l) => l.trim().split(/\s+/)).map((c) => `${c[0]} ${c[2]}`)).toEqual([
      "1 image",
      "2 image",
      "2 smask",
    ]);
    expect(pdfText(result!.output!, 1)).not.toContain("SECRET1");
    expect(pdfText(result!.output!, 3)).toContain("SECRET3");
    expect(qpdfCheck(result!.output!)).toBe(0);
  });

  test.each([
    [[], { outputDir: "/tmp" }, "先放一份 PDF 进来"],
    [["/x.pdf"], { outputDir: "  " }, "先选个文件夹放结果吧"],
    [["IN"], { outputDir: "/tmp", mode: "stamp" }, "先框一下要挡的，或选一张章盖上"],
    [
      ["IN"],
      { outputDir: "/tmp", mode: "stamp", stampImagePath: "/nowhere/章.png" },
      "章图片加载失败",
    ],
  ])("inputs %j with %j fail with %s", async (inputs, params, message) => {
    const list = (inputs as string[]).map((i) => (i === "IN" ? f.alpha : i));
    await expect(record("pdf.edit", list, params)).rejects.toThrow(message);
  });

  test("an override names the output", async () => {
    const target = join(out, "chosen.pdf");
    const { result } = await record("pdf.edit", [f.beta], {
      outputDir: out,
      regions: [{ pageIndex: 1, x: 0.1, y: 0.1, w: 0.2, h: 0.2 }],
      outputPathOverrides: { [f.beta]: target },
    });
    expect(result?.output).toBe(target);
  });
});

describe("bundle runner", () => {
  const leftovers = (dir: string) => readdirSync(dir).filter((n) => n.startsWith(".qb-bundle-"));

  test("合同.pdf gives 合同-压缩.pdf with numbers at the top right, and no temporary file", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
    const input = copy(f.alpha, "合同.pdf");
    const { steps, result } = await record("pdf.bundle", [input], {
      outputDir: dir,
      pageNumberStyle: "top-right",
    });
    expect(steps).toEqual([
      [10, "压缩处理…"],
      [79, "添加页码…"],
      [93, "保存输出…"],
      [100, "导出完成"],
    ]);
    expect(result?.output).toBe(join(dir, "合同-压缩.pdf"));
    expect(readdirSync(dir)).toEqual(["合同-压缩.pdf"]);
    const xml = execFileSync("pdftotext", ["-bbox", "-f", "1", "-l", "1", result!.output!, "-"], {
      encoding: "utf8",
    });
    const last = [...xml.matchAll(/xMax="([\d.]+)" yMax="([\d.]+)">3</g)].at(-1)!;
    expect(Number(last[1])).toBeCloseTo(555, 0);
    // The baseline is 814 pt up, 28 pt from the top; the box ends at the descent below it.
    expect(Number(last[2])).toBeGreaterThan(28);
    expect(Number(last[2])).toBeLessThan(31);
  });

  test.each(["pw123", "合同pw"])(
    "the password %s seals the file with AES-256 for every right",
    async (pw) => {
      const dir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
      const { steps, result } = await record("pdf.bundle", [f.alpha], {
        outputDir: dir,
        userPassword: pw,
      });
      expect(steps.map(([p]) => p)).toEqual([10, 79, 89, 100]);
      expect(steps[2][1]).toBe("加密输出…");
      const file = result!.output!;
      const qpdf = (...args: string[]) => {
        try {
          return { status: 0, text: execFileSync("qpdf", args, { encoding: "utf8" }) };
        } catch (e) {
          return { status: (e as { status: number }).status, text: "" };
        }
      };
      expect(qpdf("--requires-password", file).status).toBe(0);
      const shown = qpdf(`--password=${pw}`, "--show-encryption", file);
      expect(shown.text).toContain("R = 6");
      expect(shown.text).toMatch(/modify anything: allowed/);
      expect(qpdf(`--password=${pw}`, "--check", file).status).toBe(0);
      expect(pdfText(file, 1, pw)).toMatch(/1\s*\/\s*3/);
      expect(leftovers(dir)).toEqual([]);
    },
  );

  test("a failing finish removes the temporary file and writes nothing", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
    // The output path is a folder: the final write fails after compression.
    await expect(
      record("pdf.bundle", [f.alpha], { outputDir: dir, outputPath: dir }),
    ).rejects.toThrow();
    expect(readdirSync(dir)).toEqual([]);
    await expect(record("pdf.bundle", [f.garbage], { outputDir: dir })).rejects.toThrow();
    expect(readdirSync(dir)).toEqual([]);
  });

  test("a task that lost its password fails with the queue's text and writes nothing", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
    await expect(
      record("pdf.bundle", [f.alpha], { outputDir: dir, passwordProtected: true }),
    ).rejects.toThrow(SECRET_MISSING_TEXT);
    expect(readdirSync(dir)).toEqual([]);
  });
});

describe("bundle through the queue", () => {
  test("the password never reaches the database; a restored task without it writes nothing", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
    const { queue, db, connection } = await probedQueue(host);
    queue.registerRunner("pdf.bundle", runners["pdf.bundle"]!);
    await queue.init();
    const password = "合同pw-9f3k";
    const id = await queue.enqueue({
      kind: "pdf.bundle",
      title: "四件套",
      inputs: [f.alpha],
      params: { outputDir: dir, userPassword: password },
    });
    await waitFor(() => queue.getTask(id)!.status === "done", "done", 60_000);
    expect(pdfText(queue.getTask(id)!.output!, 1, password)).toMatch(/1\s*\/\s*3/);
    await settle();
    const dbFile = join(host.dataDir, connection.replace(/^sqlite:/, ""));
    const stored = readFileSync(dbFile);
    expect(stored.includes(Buffer.from(password))).toBe(false);
    expect(
      existsSync(`${dbFile}-wal`) && readFileSync(`${dbFile}-wal`).includes(Buffer.from(password)),
    ).toBe(false);

    const [row] = await listTasks(db);
    const restoredDir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
    await insertTasks(db, [
      {
        ...row,
        id: "restored-bundle",
        status: "queued",
        createdAt: Date.now(),
        output: undefined,
        finishedAt: undefined,
        params: { ...row.params, outputDir: restoredDir },
      },
    ]);
    const { queue: next } = await probedQueue(host, {}, connection);
    next.registerRunner("pdf.bundle", runners["pdf.bundle"]!);
    await next.init();
    await waitFor(() => next.getTask("restored-bundle")!.status === "failed", "refused");
    expect(next.getTask("restored-bundle")!.error).toBe(SECRET_MISSING_TEXT);
    expect(readdirSync(restoredDir)).toEqual([]);
    await settle(300);
  }, 90_000);

  test("a bundle cancelled while it runs ends canceled and leaves no temporary file", async () => {
    const dir = mkdtempSync(join(tmpdir(), "qb-bundle-"));
    const { queue } = await probedQueue(host);
    let cancel: () => void = () => {};
    queue.registerRunner("pdf.bundle", (ctx) => {
      cancel();
      return runners["pdf.bundle"]!(ctx);
    });
    await queue.init();
    const id = await queue.enqueue({
      kind: "pdf.bundle",
      title: "四件套",
      inputs: [f.report],
      params: { outputDir: dir },
    });
    cancel = () => void queue.cancel(id);
    await waitFor(
      () => ["done", "failed", "canceled"].includes(queue.getTask(id)!.status),
      "final",
    );
    expect(queue.getTask(id)!.status).toBe("canceled");
    expect(readdirSync(dir)).toEqual([]);
    await settle(300);
  });
});
