// @vitest-environment jsdom
import { afterEach, describe, expect, test } from "vitest";

import { expandTemplate } from "../output/template";
import { findTool, isOpenable } from "../workspace/catalogue";
import {
  handoffIdentity,
  setPendingToolHandoff,
  takePendingToolHandoff,
} from "../workspace/handoffs";
import {
  BUILTIN_WORKFLOWS,
  getWorkflow,
  handoffToolId,
  ROLES,
  type WorkflowDefinition,
} from "./definitions";
import {
  activeStep,
  compressHandoffActions,
  ocrHandoffActions,
  textCleanHandoffActions,
  workflowAppliesTo,
} from "./steps";
import {
  createUserRoutesStore,
  resolveRoute,
  resolvedRoutes,
  type RouteStorage,
  USER_ROUTES_KEY,
  type UserRoute,
} from "./user-routes";

const LINUX = "Linux x86_64";

describe("built-in workflows", () => {
  test("ids, tools, tabs, hand-over targets and templates hold together", () => {
    expect(BUILTIN_WORKFLOWS).toHaveLength(19);
    expect(new Set(BUILTIN_WORKFLOWS.map((w) => w.id)).size).toBe(19);
    const roleIds = ROLES.map((r) => r.id);
    for (const w of BUILTIN_WORKFLOWS) {
      expect(roleIds).toContain(w.roleId);
      const targets = [
        w.toolId,
        w.imageCompress?.primaryHandoff,
        w.ocr?.primaryHandoff,
        w.textClean?.primaryHandoff,
      ].filter((t): t is string => !!t);
      for (const target of targets) {
        const tool = findTool(handoffToolId(target));
        expect(tool && isOpenable(tool, LINUX), `${w.id} → ${target}`).toBe(true);
      }
      const pdfPage = findTool(w.toolId)?.page === "PdfPage";
      expect(w.pdfTab !== undefined, w.id).toBe(pdfPage);
      if (pdfPage) expect(w.pdfTab).toBe(findTool(w.toolId)?.tab);
      const name = w.preset.outputNameTemplate;
      if (name) expect(expandTemplate(name, { dateFormat: "ymd-hm" })).not.toContain("{");
      expect(w.steps).toHaveLength(3);
    }
  });

  test("an id that is not built in fails with its name", () => {
    expect(getWorkflow("admin-merge").title).toBe("文档合并");
    expect(() => getWorkflow("no-such")).toThrow("未知工作流: no-such");
  });
});

function memoryStorage(initial?: string) {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(USER_ROUTES_KEY, initial);
  const storage: RouteStorage & { data: Map<string, string>; failWrites: boolean } = {
    data,
    failWrites: false,
    getItem: (k) => data.get(k) ?? null,
    setItem(k, v) {
      if (storage.failWrites) throw new DOMException("full", "QuotaExceededError");
      data.set(k, v);
    },
  };
  return storage;
}

const route = (over: Partial<UserRoute> = {}): UserRoute => ({
  id: "ur_1",
  baseWorkflowId: "admin-merge",
  title: "我的合并",
  preset: {},
  createdAt: 1,
  updatedAt: 1,
  ...over,
});

const save = (store: ReturnType<typeof createUserRoutesStore>, over = {}) =>
  store.save({
    baseWorkflowId: "admin-merge",
    title: "",
    outputSubdir: "",
    outputNameTemplate: "",
    toolOverrides: {},
    ...over,
  });

describe("user routes", () => {
  test.each([
    ["not JSON", "{oops", []],
    ["not a list", JSON.stringify({ a: 1 }), []],
    [
      "entries of wrong types",
      JSON.stringify([
        route(),
        route({ id: "ur_2", title: 3 as unknown as string }),
        route({ id: "ur_3", preset: "x" as unknown as UserRoute["preset"] }),
        route({ id: "ur_4", createdAt: "1" as unknown as number }),
        { ...route({ id: "ur_5" }), updatedAt: undefined },
        null,
        "ur_6",
      ]),
      ["ur_1"],
    ],
    [
      "thousands of entries",
      JSON.stringify(Array.from({ length: 5000 }, (_, i) => route({ id: `ur_${i}` }))),
      Array.from({ length: 5000 }, (_, i) => `ur_${i}`),
    ],
  ])("stored %s gives only the valid entries", (_, raw, ids) => {
    const store = createUserRoutesStore(() => memoryStorage(raw));
    expect(store.getSnapshot().map((r) => r.id)).toEqual(ids);
  });

  test("no routes is one and the same empty list; storage that throws on read is none", () => {
    const store = createUserRoutesStore(() => memoryStorage());
    expect(store.getSnapshot()).toBe(store.getSnapshot());
    expect(store.getSnapshot()).toHaveLength(0);
    const refusing = createUserRoutesStore(() => {
      throw new Error("denied");
    });
    expect(refusing.getSnapshot()).toEqual([]);
  });

  test("saving: newest first, blank title named after the base, blanks left out, announced", () => {
    const storage = memoryStorage();
    const store = createUserRoutesStore(() => storage);
    let heard = 0;
    store.subscribe(() => heard++);
    const first = save(store, { title: "  " });
    const second = save(store, {
      baseWorkflowId: "scan-ocr-prep",
      title: " 扫描 ",
      outputSubdir: " 我的扫描 ",
      toolOverrides: { imageCompressLevel: "standard" },
    });
    expect(first.title).toBe("文档合并（我的）");
    expect(first.preset).toEqual({});
    expect(first.toolOverrides).toBeUndefined();
    expect(first.id).toMatch(/^ur_[0-9a-z]+_[0-9a-z]{6}$/);
    expect(second).toMatchObject({
      title: "扫描",
      preset: { outputSubdir: "我的扫描" },
      toolOverrides: { imageCompressLevel: "standard" },
    });
    expect(store.getSnapshot().map((r) => r.id)).toEqual([second.id, first.id]);
    expect(JSON.parse(storage.data.get(USER_ROUTES_KEY)!)).toEqual(store.getSnapshot());
    expect(heard).toBe(2);

    store.rename(first.id, "   ");
    expect(store.getSnapshot()[1].title).toBe("文档合并（我的）");
    store.rename(first.id, "合并 2");
    expect(store.getSnapshot()[1]).toMatchObject({ title: "合并 2" });
    store.remove(second.id);
    expect(store.getSnapshot().map((r) => r.id)).toEqual([first.id]);
    // A fresh window reads what was stored.
    expect(createUserRoutesStore(() => storage).getSnapshot()).toEqual(store.getSnapshot());
  });

  test("a full storage keeps the route in memory", () => {
    const storage = memoryStorage();
    storage.failWrites = true;
    const store = createUserRoutesStore(() => storage);
    const saved = save(store);
    expect(store.getSnapshot()).toEqual([saved]);
    expect(storage.data.size).toBe(0);
  });

  test("resolving overlays the route; a blank subfolder keeps the base's; a gone base is skipped", () => {
    const plain = resolveRoute(route({ preset: { outputSubdir: "  " } }))!;
    expect(plain).toMatchObject({
      id: "admin-merge",
      routeId: "ur_1",
      title: "我的合并",
      toolId: "pdf-merge",
      preset: { outputSubdir: "行政文档", outputNameTemplate: "合并-{date}{time}.pdf" },
    });
    const own = resolveRoute(
      route({ preset: { outputSubdir: "月报", outputNameTemplate: "月报-{date}.pdf" } }),
    )!;
    expect(own.preset).toEqual({ outputSubdir: "月报", outputNameTemplate: "月报-{date}.pdf" });

    const strong = resolveRoute(
      route({
        baseWorkflowId: "office-send-images",
        toolOverrides: { imageCompressLevel: "strong" },
      }),
    )!;
    expect(strong.imageCompress?.defaultLevel).toBe("strong");
    expect(getWorkflow("office-send-images").imageCompress?.defaultLevel).toBe("standard");
    const pdf = resolveRoute(
      route({ baseWorkflowId: "office-compress", toolOverrides: { pdfCompressLevel: "strong" } }),
    )!;
    expect(pdf.pdfCompress).toEqual({ defaultLevel: "strong" });

    const gone = route({ id: "ur_gone", baseWorkflowId: "retired-workflow" });
    expect(resolveRoute(gone)).toBeUndefined();
    expect(resolvedRoutes([gone, route()]).map((r) => r.route.id)).toEqual(["ur_1"]);
  });
});

describe("steps and hand-overs", () => {
  const wf = getWorkflow;
  const GUIDED = [
    "ecommerce-listing",
    "scan-ocr-prep",
    "ecommerce-layout",
    "office-layout",
    "operation-media-layout",
  ];
  const SINGLE: [string, string][] = [
    ["office-send-images", "image-compress"],
    ["admin-merge", "pdf-merge"],
    ["devops-report-merge", "pdf-merge"],
    ["office-compress", "pdf-compress"],
    ["finance-watermark", "pdf-watermark"],
    ["devops-change-watermark", "pdf-watermark"],
    ["operation-clear-badge", "image-cleanup"],
    ["operation-clear-badge-smart", "image-cleanup"],
    ["dev-screenshot-clean", "image-cleanup"],
    ["dev-readme-images", "image-compress"],
    ["finance-invoice", "image-ocr"],
    ["finance-invoice", "pdf-extract"],
  ];
  // [hasFiles, done] → step
  const states: [boolean, boolean][] = [
    [false, false],
    [true, false],
    [true, true],
  ];

  test("active step over the whole table", () => {
    for (const [id, tool] of SINGLE)
      expect(
        states.map(([f, d]) => activeStep(wf(id), tool, f, d)),
        `${id} on ${tool}`,
      ).toEqual([0, 1, 2]);
    for (const id of GUIDED) {
      expect(states.map(([f, d]) => activeStep(wf(id), "image-compress", f, d))).toEqual([0, 1, 1]);
      const next = handoffToolId(wf(id).imageCompress!.primaryHandoff!);
      expect(activeStep(wf(id), next, false, false), `${id} on ${next}`).toBe(2);
    }
    for (const tool of ["text-clean", "text-invoice"])
      expect(activeStep(wf("finance-invoice"), tool, false, false)).toBe(2);
    const elsewhere: [string, string][] = [
      ["office-excel-csv", "excel-to-csv"],
      ["office-contract-bundle", "pdf-bundle"],
      ["admin-split-large", "pdf-split"],
      ["admin-merge", "image-compress"],
      ["scan-ocr-prep", "markdown-doc"],
    ];
    for (const [id, tool] of elsewhere) expect(activeStep(wf(id), tool, true, true)).toBe(0);
  });

  test("where a workflow applies", () => {
    const cases: [string, string, boolean][] = [
      ["admin-merge", "pdf-merge", true],
      ["admin-merge", "image-to-pdf", false],
      ["ecommerce-listing", "image-to-pdf", true],
      ["scan-ocr-prep", "image-ocr", true],
      ["office-layout", "markdown-doc", true],
      ["office-send-images", "image-to-pdf", false],
      ["finance-invoice", "text-invoice", true],
      ["finance-invoice", "image-ocr", true],
      ["finance-invoice", "image-compress", false],
    ];
    for (const [id, tool, applies] of cases)
      expect(workflowAppliesTo(wf(id), tool), `${id} on ${tool}`).toBe(applies);
  });

  test("what a finished task offers", () => {
    const actions = (list: { target: string; label: string }[]) =>
      list.map((a) => `${a.target}:${a.label}`);
    expect(actions(compressHandoffActions(undefined))).toEqual([
      "pdf-img2pdf:转 PDF",
      "file-rename:批量重命名",
    ]);
    expect(actions(compressHandoffActions(wf("admin-merge")))).toHaveLength(2);
    expect(compressHandoffActions(wf("office-send-images"))).toEqual([]);
    expect(compressHandoffActions(wf("scan-ocr-prep"))).toEqual([
      { target: "image-ocr", label: "开始识别", fromWorkflow: true },
    ]);
    const unlabelled: WorkflowDefinition = {
      ...wf("ecommerce-layout"),
      imageCompress: { ...wf("ecommerce-layout").imageCompress!, primaryHandoffLabel: "" },
    };
    expect(actions(compressHandoffActions(unlabelled))).toEqual(["doc-layout:图文排版"]);
    expect(actions(ocrHandoffActions(wf("finance-invoice")))).toEqual([
      "text-invoice:提取发票信息",
    ]);
    expect(ocrHandoffActions(wf("scan-ocr-prep"))).toEqual([]);
    expect(actions(textCleanHandoffActions(wf("finance-invoice")))).toEqual([
      "text-invoice:提取发票信息",
    ]);
    expect(textCleanHandoffActions(undefined)).toEqual([]);
  });
});

describe("file hand-overs", () => {
  afterEach(() => takePendingToolHandoff("image-to-pdf"));

  test("taken once, by its own tool, and the same hand-over again is not taken twice", () => {
    const paths = ["/out/a-压缩.jpg", "/out/b-压缩.jpg"];
    setPendingToolHandoff({ target: "image-to-pdf", filePaths: paths, outputDir: "/out" });
    expect(takePendingToolHandoff("file-rename")).toBeUndefined();
    const taken = takePendingToolHandoff("image-to-pdf");
    expect(taken).toMatchObject({ filePaths: paths, outputDir: "/out" });
    expect(takePendingToolHandoff("image-to-pdf")).toBeUndefined();

    const identity = handoffIdentity(taken!.filePaths);
    setPendingToolHandoff({ target: "image-to-pdf", filePaths: [...paths] });
    expect(takePendingToolHandoff("image-to-pdf", identity)).toBeUndefined();
    // Consumed all the same: nothing stays behind for a later visit.
    expect(takePendingToolHandoff("image-to-pdf")).toBeUndefined();
    setPendingToolHandoff({ target: "image-to-pdf", filePaths: paths.slice(1) });
    expect(takePendingToolHandoff("image-to-pdf", identity)).toBeDefined();
  });
});
