// The Markdown layout editor: a document with its live preview, formatting tools, images, find and
// replace, and the exports.
import { ArrowLeft } from "lucide-react";
import {
  type ClipboardEvent,
  type KeyboardEvent,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";

import { pageSeams } from "../../app/seams";
import { readLocal as readStorage, writeLocal as writeStorage } from "../../kit/storage";
import { PathPicker, Select } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { useDropHandoff, useWorkspaceEscapeBack } from "../../kit/hooks";
import {
  InspectorBlock,
  InspectorField,
  InspectorWorkspace,
  useInspectorOpen,
} from "../../kit/layout";
import { type FileItem, FileDropUploader } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { fileStat, readText, saveBytes, readBytes, saveText } from "../../files";
import {
  baseName,
  joinPath,
  parentDir,
  stem,
  extension,
  applyWorkflowPreset,
  useInitDefaultOutputDir,
} from "../../output";
import { convertFileSrc, dialog, isAssetUrl } from "../../shell-api";
import { matchesShortcut } from "../../settings";
import { useSettings } from "../../settings/use-settings";
import { WATERMARK_COLOR_PRESETS, COVER_COLOR_PRESETS } from "../pdf/watermark-options";
import { ARTICLE_STYLES } from "./article";
import { ASSETS_FOLDER, uniqueAssetName } from "./assets";
import {
  NEW_DOCUMENT_STEM,
  normalizeNewlines,
  PREVIEW_DELAY_MS,
  statisticsLine,
  STATS_DELAY_MS,
} from "./document";
import * as ops from "./edit-ops";
import { EXPORT_FORMATS, type ExportFormat, formatLabel, readyFormat, runExport } from "./exports";
import { exportDeps } from "./export-runtime";
import { findMatches, matchCounter, replaceAll, replaceCurrent, stepMatch } from "./find";
import { drawDiagrams } from "./mermaid";
import { pastedText } from "./paste";
import { LARGE_SOURCE_CHARS, renderMarkdown, resolveImagePath } from "./render";
import { ARTICLE_SHEET, type Theme } from "./sheet";
import { TEMPLATES } from "./templates";
import { announceSaveHint } from "../../onboarding/coach";
import "./markdown.css";

export const MARKDOWN_TOOL_ID = "markdown-doc";
const TITLE = "图文排版";
const ACCEPT = { exts: ["md", "markdown"], label: "图文排版文档" };
const IMAGE_EXTS = ["png", "jpg", "jpeg", "webp", "bmp"];
const RATIO_KEY = "quillbox-markdown-edit-ratio";
const SYNC_KEY = "quillbox-markdown-sync-scroll";
const FLASH_MS = 1200;

type View = "split" | "source" | "preview";

interface DocFile {
  path: string;
  name: string;
  size: number;
}

const clampRatio = (r: number) => Math.min(0.75, Math.max(0.25, Number.isFinite(r) ? r : 0.5));

function useDebounced<T>(value: T, ms: number): T {
  const [v, setV] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setV(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return v;
}

export function MarkdownPage({ onBack }: { onBack: () => void }) {
  const settings = useSettings();
  const [file, setFile] = useState<DocFile | null>(null);
  const [source, setSource] = useState("");
  const [dirty, setDirty] = useState(false);
  const [entered, setEntered] = useState(false);
  const emptyHint = useToolEmptyHint(MARKDOWN_TOOL_ID);
  const [format, setFormat] = useState<ExportFormat>("wechat");
  const [theme, setTheme] = useState<Theme>("light");
  const [outputDir, setOutputDir] = useState("");
  const [styleId, setStyleId] = useState("clean");
  const [message, setMessage] = useState("");
  const [exporting, setExporting] = useState(false);
  const [view, setView] = useState<View>("split");
  const [ratio, setRatio] = useState(() => clampRatio(Number(readStorage(RATIO_KEY) ?? 0.5)));
  const [syncScroll, setSyncScroll] = useState(() => readStorage(SYNC_KEY) !== "false");
  const [inspectorOpen, setInspectorOpen] = useInspectorOpen(MARKDOWN_TOOL_ID);
  const [flash, setFlash] = useState(false);
  const [find, setFind] = useState<{
    open: boolean;
    replace: boolean;
    query: string;
    with: string;
    current: number;
  }>({
    open: false,
    replace: false,
    query: "",
    with: "",
    current: 0,
  });
  const editor = useRef<HTMLTextAreaElement>(null);
  const preview = useRef<HTMLDivElement>(null);
  const splitRef = useRef<HTMLDivElement>(null);
  const scrolling = useRef<"editor" | "preview" | null>(null);

  useInitDefaultOutputDir((dir) =>
    setOutputDir((d) => d || applyWorkflowPreset(dir)?.outputDir || dir),
  );

  const imageBase = file ? parentDir(file.path) : outputDir;
  const imageSrc = (src: string) =>
    /^(https?:|data:|blob:)/i.test(src) || isAssetUrl(src)
      ? src
      : convertFileSrc(resolveImagePath(src, imageBase));
  const render = (text: string, highlight: boolean) =>
    renderMarkdown(text, { highlight: highlight && text.length <= LARGE_SOURCE_CHARS, imageSrc });

  const previewSource = useDebounced(source, PREVIEW_DELAY_MS);
  const statsSource = useDebounced(source, STATS_DELAY_MS);
  const previewHtml = useMemo(() => render(previewSource, true), [previewSource, imageBase]);
  const catchingUp = previewSource !== source;

  useEffect(() => {
    if (preview.current) void drawDiagrams(preview.current, theme);
  }, [previewHtml, theme, view]);

  // ---- opening, saving, closing ----
  const openDocument = async (path: string, note = "") => {
    try {
      const text = normalizeNewlines(await readText(path));
      const size = await fileStat(path).then(
        (s) => s.size,
        () => text.length,
      );
      setFile({ path, name: baseName(path), size });
      setSource(text);
      setDirty(false);
      setEntered(true);
      setMessage(
        note ||
          `已打开 ${baseName(path)}${text.length > LARGE_SOURCE_CHARS ? " · 文件较大，预览可能略慢" : ""}`,
      );
    } catch {
      setMessage("无法读取文件");
    }
  };

  const startNew = (text: string) => {
    setFile(null);
    setSource(text);
    setDirty(false);
    setEntered(true);
    setMessage("");
  };

  const takeFiles = (items: FileItem[]) => {
    const docs = items.filter((f) => ACCEPT.exts.includes(f.ext));
    const images = items.filter((f) => IMAGE_EXTS.includes(f.ext));
    if (docs.length > 0) {
      const note =
        docs.length > 1 ? `先打开了第 1 份 · 共转了 ${docs.length} 份，其余在输出目录` : "";
      void openDocument(docs[0]!.path, note);
    } else if (images.length > 0) {
      startNew(images.map((f) => `![${stem(f.path)}](${f.path})\n\n`).join(""));
    }
  };
  useDropHandoff(MARKDOWN_TOOL_ID, takeFiles);

  const pickDocument = async () => {
    const picked = await dialog.open({
      filters: [{ name: ACCEPT.label, extensions: ACCEPT.exts }],
    });
    if (typeof picked === "string") await openDocument(picked);
  };

  const save = async () => {
    let path = file?.path;
    if (!path) {
      const chosen = await dialog.save({
        defaultPath: outputDir ? joinPath(outputDir, "文档.md") : "文档.md",
        filters: [{ name: ACCEPT.label, extensions: ACCEPT.exts }],
      });
      if (!chosen) return;
      path = chosen;
    }
    try {
      await saveText(path, source);
      setFile({ path, name: baseName(path), size: new TextEncoder().encode(source).length });
      setDirty(false);
      setMessage(`已保存 ${baseName(path)}`);
    } catch {
      setMessage("保存失败");
    }
  };

  const close = async () => {
    if (
      dirty &&
      !(await dialog.confirm("有未保存的修改，确定返回导入页？", { title: TITLE, kind: "warning" }))
    )
      return;
    setEntered(false);
    setFile(null);
    setSource("");
    setDirty(false);
    setMessage("");
  };

  useWorkspaceEscapeBack(onBack, !entered);

  // ---- editing ----
  const selection = (): ops.TextState => {
    const el = editor.current;
    return {
      text: source,
      start: el?.selectionStart ?? source.length,
      end: el?.selectionEnd ?? source.length,
    };
  };
  const apply = (next: ops.TextState) => {
    setSource(next.text);
    setDirty(true);
    requestAnimationFrame(() => {
      const el = editor.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(next.start, next.end);
    });
  };
  const edit = (op: (s: ops.TextState) => ops.TextState) => apply(op(selection()));

  const insertImage = async () => {
    const picked = await dialog.open({ filters: [{ name: "图片", extensions: IMAGE_EXTS }] });
    if (typeof picked !== "string") return;
    try {
      const docFolder = file ? parentDir(file.path) : outputDir;
      if (!docFolder) throw new Error("先选个输出目录");
      const folder = joinPath(docFolder, ASSETS_FOLDER);
      const name = await uniqueAssetName(baseName(picked), (n) =>
        fileStat(joinPath(folder, n)).then(
          () => true,
          () => false,
        ),
      );
      await saveBytes(joinPath(folder, name), await readBytes(picked));
      apply(ops.insertImageLine(selection(), stem(name), `${ASSETS_FOLDER}/${name}`));
      setMessage("已插入图片");
    } catch (e) {
      setMessage(`插入图片失败：${e instanceof Error ? e.message : String(e)}`);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const html = e.clipboardData.getData("text/html");
    const plain = e.clipboardData.getData("text/plain");
    if (!html && !plain) return;
    e.preventDefault();
    const s = selection();
    const text = pastedText(html || undefined, plain);
    apply({
      text: s.text.slice(0, s.start) + text + s.text.slice(s.end),
      start: s.start + text.length,
      end: s.start + text.length,
    });
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const ctrl = e.ctrlKey && !e.metaKey && !e.altKey;
    if (ctrl && e.key.toLowerCase() === "f") {
      e.preventDefault();
      setFind((f) => ({ ...f, open: true, replace: false }));
    } else if (ctrl && e.key.toLowerCase() === "h") {
      e.preventDefault();
      setFind((f) => ({ ...f, open: true, replace: true }));
    }
  };

  useEffect(() => (entered ? announceSaveHint() : undefined), [entered]);

  useEffect(() => {
    if (!entered) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!matchesShortcut(e, settings.behavior.globalSaveShortcutKey, true)) return;
      e.preventDefault();
      void save();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // ---- find and replace ----
  const matches = useMemo(
    () => (find.open ? findMatches(source, find.query) : []),
    [find.open, find.query, source],
  );
  const goToMatch = (index: number) => {
    const at = matches[index];
    setFind((f) => ({ ...f, current: index }));
    if (at === undefined || !editor.current) return;
    editor.current.focus();
    editor.current.setSelectionRange(at, at + find.query.trim().length);
  };

  // ---- split and scrolling ----
  const onScroll = (from: "editor" | "preview") => {
    if (!syncScroll || view !== "split") return;
    if (scrolling.current && scrolling.current !== from) return;
    const a = from === "editor" ? editor.current : preview.current;
    const b = from === "editor" ? preview.current : editor.current;
    if (!a || !b) return;
    const ha = a.scrollHeight - a.clientHeight;
    const hb = b.scrollHeight - b.clientHeight;
    if (ha <= 0 || hb <= 0 || hb / ha < 0.6 || hb / ha > 1.6) return;
    scrolling.current = from;
    b.scrollTop = (a.scrollTop / ha) * hb;
    requestAnimationFrame(() => (scrolling.current = null));
  };
  const dragSplit = (e: React.PointerEvent<HTMLDivElement>) => {
    const box = splitRef.current?.getBoundingClientRect();
    if (!box) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    const move = (ev: PointerEvent) => setRatio(clampRatio((ev.clientX - box.left) / box.width));
    const up = (ev: PointerEvent) => {
      const r = clampRatio((ev.clientX - box.left) / box.width);
      setRatio(r);
      writeStorage(RATIO_KEY, String(r));
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  // ---- export ----
  const stemName = file ? stem(file.path) : NEW_DOCUMENT_STEM;
  const needsFolder = format !== "wechat" && !outputDir;
  const doExport = async () => {
    if (!source.trim() || exporting) return;
    if (!inspectorOpen) {
      setInspectorOpen(true);
      setFlash(true);
      setMessage("先看一眼侧栏导出设置");
      setTimeout(() => setFlash(false), FLASH_MS);
      return;
    }
    if (needsFolder) return setMessage("先选个输出目录再导出");
    setExporting(true);
    try {
      const status = await runExport(
        { format, source, stem: stemName, outputDir, theme, styleId },
        exportDeps(theme, (highlight) => render(source, highlight), setMessage),
      );
      setMessage(status);
    } finally {
      setExporting(false);
    }
  };

  const pickFolder = async () => {
    const picked = await dialog.open({ directory: true, defaultPath: outputDir || undefined });
    if (typeof picked === "string") setOutputDir(picked);
  };

  const statusLine = () => {
    if (message) return message;
    if (catchingUp) return "正在更新预览…";
    if (!entered) return "拖入 .md 或新建空白文档开始编辑";
    if (!source) return "开始编辑内容";
    return `${file?.name ?? "未命名文档"} · ${formatLabel(format)}${needsFolder ? " · 先选输出目录" : ""}${dirty ? " · 未保存" : ""}`;
  };

  const header = (
    <header className="qb-md__header">
      <button type="button" className="qb-md__back" onClick={entered ? () => void close() : onBack}>
        <ArrowLeft size={16} aria-hidden />
        返回
      </button>
      <h1 className="qb-md__title">{TITLE}</h1>
      {entered && <span className="qb-md__name">{file?.name ?? "未命名文档"}</span>}
    </header>
  );
  const banner = pageSeams.renderWorkflowBanner({
    toolId: MARKDOWN_TOOL_ID,
    hasInput: entered && source !== "",
    taskDone: false,
  });

  if (!entered)
    return (
      <div className="qb-md">
        {header}
        {banner}
        <main className="qb-md__landing">
          <FileDropUploader
            files={[]}
            accept={ACCEPT}
            multiple={false}
            emptySubtitle="拖入 .md 或新建空白文档开始编辑"
            emptyHint={emptyHint}
            emptySecondaryAction={{ label: "新建空白文档", onClick: () => startNew("") }}
            onAdd={takeFiles}
          />
          <section className="qb-md__templates" aria-label="选择模板快速开始">
            <h2>选择模板快速开始</h2>
            <div className="qb-md__template-grid">
              {TEMPLATES.map((t) => (
                <button
                  type="button"
                  key={t.id}
                  className="qb-md__template"
                  onClick={() => startNew(t.source)}
                >
                  <strong>{t.label}</strong>
                  <span>{t.description}</span>
                </button>
              ))}
            </div>
          </section>
        </main>
        <footer className="qb-md__status">{statusLine()}</footer>
      </div>
    );

  const button = (label: string, onClick: () => void, title?: string) => (
    <button type="button" className="qb-md__tool" title={title ?? label} onClick={onClick}>
      {label}
    </button>
  );

  const colourSelect = (kind: ops.ColourKind, label: string, colours: readonly string[]) => (
    <Select<string>
      size="sm"
      ariaLabel={label}
      value=""
      options={[{ value: "", label }, ...colours.map((c) => ({ value: c, label: c }))]}
      onChange={(c) => c && edit((s) => ops.applyColour(s, kind, c))}
    />
  );

  const toolbar = (
    <div className="qb-md__toolbar" role="toolbar" aria-label="格式">
      {button("加粗", () => edit(ops.toggleBold))}
      <Select<string>
        size="sm"
        ariaLabel="段落格式"
        value=""
        options={[
          { value: "", label: "段落格式" },
          { value: "0", label: "正文" },
          ...[1, 2, 3, 4, 5, 6].map((n) => ({ value: String(n), label: `标题 ${n}` })),
        ]}
        onChange={(v) => v && edit((s) => ops.setHeading(s, Number(v)))}
      />
      <Select<string>
        size="sm"
        ariaLabel="对齐"
        value=""
        options={[
          { value: "", label: "对齐" },
          { value: "left", label: "左对齐" },
          { value: "center", label: "居中" },
          { value: "right", label: "右对齐" },
        ]}
        onChange={(v) => v && edit((s) => ops.setAlignment(s, v as ops.Alignment))}
      />
      {button("链接", () => edit(ops.insertLink))}
      {button("无序列表", () => edit(ops.toggleList))}
      {button("引用", () => edit(ops.toggleQuote))}
      {button("代码块", () => edit(ops.codeBlock))}
      {colourSelect("color", "文字颜色", WATERMARK_COLOR_PRESETS.flat())}
      {colourSelect("background-color", "背景颜色", [
        ...COVER_COLOR_PRESETS.slice(1).flat(),
        "#f6ffed",
      ])}
      {button("清除", () => edit(ops.clearFormatting), "清除当前行/选区的颜色、对齐与标题样式")}
      <Select<string>
        size="sm"
        ariaLabel="图片缩放"
        value=""
        options={[
          { value: "", label: "图片缩放" },
          ...[30, 50, 70, 100].map((n) => ({ value: String(n), label: `${n}%` })),
        ]}
        onChange={(v) => {
          if (!v) return;
          const { state, message: m } = ops.scaleImage(selection(), Number(v));
          if (state !== selection() && state.text !== source) apply(state);
          setMessage(m);
        }}
      />
      {button("跳到文首", () => apply({ text: source, start: 0, end: 0 }))}
      {button("跳到文末", () => apply({ text: source, start: source.length, end: source.length }))}
      {button("上传 .md", () => void pickDocument())}
      {button("保存 .md", () => void save())}
      {button("插入图片", () => void insertImage())}
      {button("关闭", () => void close())}
    </div>
  );

  const findBar = find.open && (
    <div className="qb-md__find" role="search">
      <input
        autoFocus
        aria-label="查找"
        placeholder="查找"
        value={find.query}
        onChange={(e) => setFind((f) => ({ ...f, query: e.target.value, current: 0 }))}
        onKeyDown={(e) => {
          if (e.key === "Enter")
            goToMatch(stepMatch(find.current, matches.length, e.shiftKey ? -1 : 1));
          if (e.key === "Escape") setFind((f) => ({ ...f, open: false }));
        }}
      />
      <span className="qb-md__find-count">{matchCounter(find.current, matches.length)}</span>
      {button("上一个", () => goToMatch(stepMatch(find.current, matches.length, -1)))}
      {button("下一个", () => goToMatch(stepMatch(find.current, matches.length, 1)))}
      {find.replace && (
        <>
          <input
            aria-label="替换为"
            placeholder="替换为"
            value={find.with}
            onChange={(e) => setFind((f) => ({ ...f, with: e.target.value }))}
          />
          {button("替换", () => {
            const r = replaceCurrent(source, find.query, find.with, find.current);
            if (!r.replaced) return;
            setSource(r.text);
            setDirty(true);
            setFind((f) => ({ ...f, current: r.current }));
          })}
          {button("全部替换", () => {
            const r = replaceAll(source, find.query, find.with);
            if (r.count > 0) {
              setSource(r.text);
              setDirty(true);
            }
            setMessage(r.message);
          })}
        </>
      )}
      {button("关闭查找", () => setFind((f) => ({ ...f, open: false })))}
    </div>
  );

  const main = (
    <div className="qb-md__workspace" onKeyDown={onKeyDown}>
      {toolbar}
      {findBar}
      <div className="qb-md__split" ref={splitRef} data-view={view}>
        {view !== "preview" && (
          <textarea
            ref={editor}
            className="qb-md__editor"
            aria-label="Markdown 源码"
            style={view === "split" ? { flexBasis: `${ratio * 100}%` } : undefined}
            value={source}
            spellCheck={false}
            onChange={(e) => {
              setSource(e.target.value);
              setDirty(true);
              setMessage("");
            }}
            onPaste={onPaste}
            onScroll={() => onScroll("editor")}
          />
        )}
        {view === "split" && (
          <div
            className="qb-md__divider"
            role="separator"
            aria-orientation="vertical"
            onPointerDown={dragSplit}
          />
        )}
        {view !== "source" && (
          <div className="qb-md__preview-pane" ref={preview} onScroll={() => onScroll("preview")}>
            <style>{ARTICLE_SHEET[theme]}</style>
            <article
              className="markdown-preview"
              data-theme={theme}
              dangerouslySetInnerHTML={{ __html: previewHtml }}
            />
          </div>
        )}
      </div>
    </div>
  );

  const exportButton = (className: string) => (
    <button
      type="button"
      className={className}
      disabled={!source.trim() || exporting}
      onClick={() => void doExport()}
    >
      {exporting ? "导出中…" : "导出"}
    </button>
  );

  const inspector = (
    <InspectorBlock title="导出">
      <InspectorField label="导出格式">
        <div className="qb-md__formats" role="radiogroup" aria-label="导出格式">
          {EXPORT_FORMATS.filter((f) => f.ready).map((f) => (
            <label
              key={f.id}
              className="qb-md__format"
              data-selected={f.id === format || undefined}
            >
              <input
                type="radio"
                name="qb-md-format"
                checked={f.id === format}
                onChange={() => setFormat(readyFormat(f.id))}
              />
              <strong>{f.label}</strong>
              <span>{f.description}</span>
            </label>
          ))}
        </div>
      </InspectorField>
      {format === "wechat" && (
        <InspectorField label="文章样式">
          <Select<string>
            ariaLabel="文章样式"
            value={styleId}
            options={ARTICLE_STYLES.map((s) => ({
              value: s.id,
              label: `${s.label} · ${s.description}`,
            }))}
            onChange={setStyleId}
          />
        </InspectorField>
      )}
      <InspectorField label="主题">
        <SegmentedChoice<Theme>
          ariaLabel="主题"
          value={theme}
          options={[
            { value: "light", label: "浅色" },
            { value: "dark", label: "深色" },
          ]}
          onChange={setTheme}
        />
      </InspectorField>
      <InspectorField label="输出目录">
        <PathPicker value={outputDir} onPick={() => void pickFolder()} />
      </InspectorField>
      <label className="qb-md__check" title="编辑与预览联动滚动；长文含代码块时可关闭">
        <input
          type="checkbox"
          checked={syncScroll}
          onChange={(e) => {
            setSyncScroll(e.target.checked);
            writeStorage(SYNC_KEY, String(e.target.checked));
          }}
        />
        同步滚动
      </label>
      {exportButton("qb-md__export")}
    </InspectorBlock>
  );

  return (
    <div className="qb-md">
      {header}
      {banner}
      <div className="qb-md__bar">
        <SegmentedChoice<View>
          ariaLabel="视图"
          value={view}
          options={[
            { value: "split", label: "分栏" },
            { value: "source", label: "源码" },
            { value: "preview", label: "预览" },
          ]}
          onChange={setView}
        />
        <span className="qb-md__stats">{statisticsLine(statsSource)}</span>
        {exportButton("qb-md__export qb-md__export--bar")}
      </div>
      <InspectorWorkspace
        className="qb-md__body"
        title="导出设置"
        open={inspectorOpen}
        onOpenChange={setInspectorOpen}
        highlight={flash}
        main={main}
        inspector={inspector}
      />
      <footer className="qb-md__status" role="status">
        {statusLine()}
      </footer>
    </div>
  );
}
