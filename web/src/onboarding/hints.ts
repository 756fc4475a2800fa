// One-time hints: the keys already shown, kept as a JSON array in local storage.
import { readLocal, removeLocal, writeLocal } from "../kit/storage";
import { createSignal } from "./signal";

export const SEEN_HINTS_KEY = "quillbox.seenEmptyHints";

export interface HintStorage {
  read(): string | null;
  write(value: string): void;
  remove(): void;
}

const localHintStorage: HintStorage = {
  read: () => readLocal(SEEN_HINTS_KEY),
  write: (v) => writeLocal(SEEN_HINTS_KEY, v),
  remove: () => removeLocal(SEEN_HINTS_KEY),
};

export function createHintStore(storage: HintStorage = localHintStorage) {
  const changed = createSignal();
  // Anything but an array of strings reads as nothing seen: a damaged entry must not hide
  // hints forever, nor break the page that asks.
  const seen = (): string[] => {
    try {
      const parsed: unknown = JSON.parse(storage.read() ?? "[]");
      return Array.isArray(parsed) ? parsed.filter((k) => typeof k === "string") : [];
    } catch {
      return [];
    }
  };
  return {
    hasSeen: (key: string): boolean => seen().includes(key),
    markSeen(key: string): void {
      const keys = seen();
      if (keys.includes(key)) return;
      storage.write(JSON.stringify([...keys, key]));
      changed.emit();
    },
    reset(): void {
      storage.remove();
      changed.emit();
    },
    subscribe: changed.subscribe,
  };
}

export type HintStore = ReturnType<typeof createHintStore>;

export const hintStore = createHintStore();

/** Each tool's empty-state hint, shown once. */
export const TOOL_EMPTY_HINTS: Readonly<Record<string, string>> = {
  "pdf-merge": "至少两份，拖进来就能合",
  "pdf-compress": "扫描件可在侧栏开「扫描件优化」",
  "pdf-bundle": "压缩 + 页码 + 加密，一键搞定",
  "pdf-split": "侧栏选按页或页码范围",
  "pdf-to-images": "侧栏选清晰度和页码",
  "pdf-extract": "扫描件也会自动认字",
  "pdf-organize": "拖入一份，预览里调序增删",
  "pdf-rotate": "侧栏选角度，把歪的正过来",
  "pdf-watermark": "填文字、选位置；页码可写 1,3,5-8",
  "pdf-edit": "框一下要挡的，或盖上章",
  "image-to-pdf": "按顺序加图，可拖把手调序",
  "image-ocr": "拖图进来，认完导出 TXT",
  "image-compress": "可压到指定大小，也能出 WebP",
  "image-format": "选好格式，点换就行",
  "excel-to-csv": "拖进来点转就行，空表自动跳过",
  "excel-merge": "至少两本，点合并就行",
  "excel-split": "有几张表拆几本，点拆就行",
  "image-cleanup": "框一下，或套标记 / 智能抹；净图默认跟源目录",
  "word-to-pdf": "拖进来，选好保存目录就行",
  "excel-to-pdf": "拖进来，选好保存目录就行",
  "ppt-to-pdf": "拖进来，选好保存目录就行",
  "pdf-to-word": "拖进来，选好保存目录就转",
  "file-rename": "可加序号；拖列表调顺序",
  "text-clean": "粘贴 OCR 结果，或打开 TXT",
  "text-invoice": "粘贴文本，整理后再抽字段",
  "markdown-doc": "拖入 .md 或新建；可粘贴图文",
  "doc-to-md": "装一下就能转；再拖 Word / PPT / 表格进来",
};

/** The PDF page's tabs by tool id. */
export const PDF_TAB_TOOLS: Readonly<Record<string, string>> = {
  merge: "pdf-merge",
  compress: "pdf-compress",
  bundle: "pdf-bundle",
  split: "pdf-split",
  pdf2img: "pdf-to-images",
  extract: "pdf-extract",
  organize: "pdf-organize",
  rotate: "pdf-rotate",
  watermark: "pdf-watermark",
  img2pdf: "image-to-pdf",
};

/** The tool's empty hint while unseen; `markNow` marks it seen at once. */
export function emptyHint(
  toolId: string,
  options: { markNow?: boolean } = {},
  store: HintStore = hintStore,
): string | undefined {
  const text = TOOL_EMPTY_HINTS[toolId];
  if (!text || store.hasSeen(toolId)) return undefined;
  if (options.markNow) store.markSeen(toolId);
  return text;
}
