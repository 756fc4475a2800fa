// The PDF page: ten tabs over one file list, one inspector and one footer.
import { FileText, FolderOpen, Printer, RotateCcw } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { pageSeams } from "../../../app/seams";
import { PathPicker } from "../../../kit/controls";
import { SegmentedChoice } from "../../../kit/dialog";
import {
  InspectorActionButton,
  InspectorBlock,
  InspectorWorkspace,
  StatusSection,
  TaskDoneInspectorActions,
  TaskFailureSection,
  TaskProgressLine,
  ToolPageHeader,
  useInspectorOpen,
} from "../../../kit/layout";
import { FileDropUploader } from "../../../kit/uploader";
import { readText } from "../../../files";
import { PDF_TAB_TOOLS } from "../../../onboarding/hints";
import { useToolEmptyHint } from "../../../onboarding/use-tool-empty-hint";
import { parentDir } from "../../../output";
import { useSettings } from "../../../settings/use-settings";
import { dialog, invoke } from "../../../shell-api";
import type { TaskRecord } from "../../../tasks";
import { ENCRYPTED_PDF_ERROR_MESSAGE, isEncryptedPdfError } from "../document";
import { resultSummary } from "../../summary";
import { PrintDialog } from "../preview";
import { offersStrongLevel } from "../results";
import {
  ENCRYPTED_FOOTER,
  idleStatusText,
  probingText,
  showsRangeBlock,
  watermarkRefusal,
} from "./logic";
import { PageCards } from "./PageCards";
import { SingleFilePreview } from "./SingleFilePreview";
import { RangeBlock } from "./RangeBlock";
import { TabSettings } from "./TabSettings";
import { emptyListTitle, PDF_TABS, type PdfTab, VIEW_MODE_TABS } from "./tabs";
import { useThumbnails } from "./thumbnails";
import { usePdfPage } from "./use-pdf-page";
import "./pdf-page.css";

export interface PdfPageProps {
  onBack: () => void;
  /** The catalogue's tab of the tool that opened the page. */
  kind?: string;
  openTextTools?: (tab: "clean" | "invoice", text: string) => void;
  /** Compressed images a workflow handed over, with their folder. */
  handoff?: { filePaths: string[]; outputDir: string };
}

const FLASH_MS = 1200;

const taskSummary = (task: TaskRecord): string => resultSummary(task) ?? task.title;

const hasText = (t: TaskRecord | undefined) =>
  !!t && typeof t.params.extractPageCount === "number" && Number(t.params.extractCharCount) > 0;

export function PdfPage({ onBack, kind, openTextTools, handoff }: PdfPageProps) {
  const initialTab = (PDF_TABS.find((t) => t.id === kind)?.id ?? "merge") as PdfTab;
  const page = usePdfPage({ initialTab, onBack, handoffDir: handoff?.outputDir });
  const [handedOver, setHandedOver] = useState(() => handoff?.filePaths ?? []);
  const { tab, info, files, params, patch, tasks, batch, busy, finished } = page;
  const onceHint = useToolEmptyHint(PDF_TAB_TOOLS[tab]);
  const [open, setOpen] = useInspectorOpen("pdf-page");
  const [flash, setFlash] = useState(false);
  const [printOpen, setPrintOpen] = useState(false);
  const viewMode = useSettings().behavior.pdfPagesViewMode;
  const thumbs = useThumbnails(page.version);
  const handed = useRef(new Set<string>());

  const done = finished && tasks.some((t) => t.status === "done") ? batch : undefined;
  const failed = finished && batch?.status === "failed" ? batch : undefined;
  const canceled = finished && batch?.status === "canceled" ? batch : undefined;
  const lastDone = tasks.length === 1 && tasks[0].status === "done" ? tasks[0] : undefined;

  // A single finished extraction with text goes to the text tools once.
  useEffect(() => {
    const t = lastDone;
    if (!t || t.kind !== "pdf.extract" || !t.output || !hasText(t) || handed.current.has(t.id))
      return;
    handed.current.add(t.id);
    void readText(t.output).then(
      (text) => openTextTools?.("clean", text),
      () => {},
    );
  }, [lastDone, openTextTools]);

  const submit = () => {
    if (!open) setOpen(true);
    setFlash(true);
    setTimeout(() => setFlash(false), FLASH_MS);
    void page.submit();
  };

  const toTextTools = (mode: "clean" | "invoice") => {
    const output = lastDone?.output;
    if (!output) return;
    void readText(output).then(
      (text) => openTextTools?.(mode, text),
      () => {},
    );
  };

  const probingCount = page.probing.size;
  const encrypted = files.filter((f) => f.encrypted);
  const single = files.length === 1 ? files[0] : undefined;

  // ---- main pane ----

  const uploader = (compact: boolean) => (
    <FileDropUploader
      files={files}
      accept={info.input}
      multiple={info.max !== 1}
      maxItems={info.max}
      reorderable={info.reorder}
      fillHeight={!compact}
      showFileList={!compact}
      disabled={busy}
      emptyTitle={emptyListTitle(tab)}
      emptyHint={onceHint ? `${info.hint}\n${onceHint}` : info.hint}
      onAdd={page.add}
      onRemove={page.remove}
      onReorder={page.reorder}
    />
  );

  // Cards need page counts: files whose count is unknown (unreadable, or still being read) are
  // shown as rows.
  const usesCards =
    files.some((f) => f.pageCount) &&
    (tab === "organize" || (VIEW_MODE_TABS.has(tab) && viewMode !== "list"));
  const usesPreview = (tab === "rotate" || tab === "watermark") && files.length > 0;

  const main = (
    <div className="qb-pdf-main">
      {VIEW_MODE_TABS.has(tab) && files.length > 0 ? (
        <div className="qb-pdf-main__views">
          <SegmentedChoice
            ariaLabel="视图"
            options={[
              { value: "preview", label: "预览", title: "页预览：缩略图核对与调序" },
              { value: "list", label: "列表", title: "列表：按页或文件条目管理" },
            ]}
            value={viewMode === "list" ? "list" : "preview"}
            onChange={page.setViewMode}
          />
        </div>
      ) : null}
      {probingCount > 0 ? (
        <div className="qb-pdf-main__probing">{probingText(tab, probingCount)}</div>
      ) : null}
      {usesCards ? (
        <>
          {uploader(true)}
          <PageCards page={page} thumbs={thumbs} />
        </>
      ) : usesPreview ? (
        <>
          {uploader(true)}
          <SingleFilePreview page={page} thumbs={thumbs} />
        </>
      ) : (
        uploader(false)
      )}
    </div>
  );

  // ---- inspector ----

  const rangeBlock = showsRangeBlock(tab, files.length) ? (
    <RangeBlock
      tab={tab}
      params={params}
      patch={patch}
      fileCount={files.length}
      pageCount={single?.pageCount}
      probing={probingCount > 0}
    />
  ) : null;

  const rerun = !!done && tab !== "watermark";
  const doneOutput = lastDone?.output ?? done?.output ?? "";
  const settings = (
    <>
      {encrypted.length > 0 ? (
        <StatusSection
          variant="error"
          title="检测到加密 PDF"
          description={
            encrypted.length === 1
              ? `「${encrypted[0].name}」有密码保护。你有密码对吧？先在阅读器里输入密码打开，然后「另存为」一份无密码的副本，再拖进来。`
              : `${encrypted.length} 个文件已加密，无法直接处理。`
          }
        />
      ) : null}
      {rerun ? (
        <p className="qb-pdf-note">
          已导出。可继续调整参数后再次导出；若输出文件已存在将提示是否覆盖。换一批文件请点底栏「
          {info.done}」。
        </p>
      ) : null}
      <TabSettings page={page} rangeBlock={rangeBlock} />
      <InspectorBlock title="输出目录">
        <PathPicker
          value={params.outputDir}
          onPick={async () => {
            const picked = await dialog.open({
              directory: true,
              defaultPath: params.outputDir || undefined,
            });
            if (typeof picked === "string" && picked) patch({ outputDir: picked });
          }}
        />
      </InspectorBlock>
    </>
  );

  const doneSection = done ? (
    <>
      <StatusSection variant="success" title="处理完成" description={taskSummary(done)}>
        {lastDone?.kind === "pdf.extract" && lastDone.params.extractUsedOcr === true ? (
          <p className="qb-pdf-note">
            有 {Number(lastDone.params.extractOcrPages)} 页用了认字 · 可继续整理文本
          </p>
        ) : null}
      </StatusSection>
      <TaskDoneInspectorActions
        primaryId="open-dir"
        actions={[
          {
            id: "open-dir",
            label: "打开所在目录",
            icon: FolderOpen,
            onClick: () =>
              void invoke("open_path", { path: info.folder ? doneOutput : parentDir(doneOutput) }),
          },
          info.folder
            ? {
                id: "open-out",
                label: "打开输出目录",
                icon: FolderOpen,
                onClick: () => void invoke("open_path", { path: doneOutput }),
              }
            : {
                id: "open-out",
                label: "打开输出文件",
                icon: FileText,
                onClick: () => void invoke("open_path", { path: doneOutput }),
              },
          ...(rerun
            ? [{ id: "again", label: "按当前参数再导出", icon: RotateCcw, onClick: submit }]
            : []),
          ...(lastDone?.kind === "pdf.extract" && hasText(lastDone)
            ? [{ id: "clean", label: "去整理文本", onClick: () => toTextTools("clean") }]
            : []),
          ...(lastDone?.kind === "pdf.extract" && !hasText(lastDone)
            ? [
                {
                  id: "to-images",
                  label: "去 PDF 转图片重试",
                  onClick: () => void page.switchTab("pdf2img"),
                },
              ]
            : []),
        ]}
      />
      {lastDone?.kind === "pdf.extract" && !hasText(lastDone) ? (
        <p className="qb-pdf-note">没认出字。可先转图片再 OCR，或检查是否加密/空白。</p>
      ) : null}
      {lastDone?.kind === "pdf.compress" &&
      offersStrongLevel(
        Number(lastDone.params.compressBefore),
        Number(lastDone.params.compressAfter),
        lastDone.params.compressLevel === "strong" ? "strong" : "standard",
      ) ? (
        <div className="qb-pdf-offer">
          <span>几乎没变小？试试扫描件优化。</span>
          <button
            type="button"
            className="qb-control-button"
            onClick={() => patch({ compressLevel: "strong" })}
          >
            启用扫描件优化
          </button>
        </div>
      ) : null}
    </>
  ) : null;

  const failedSection = failed ? (
    isEncryptedPdfError(failed.error ?? "") ? (
      <TaskFailureSection
        task={failed}
        title="加密 PDF，无法处理"
        hint={ENCRYPTED_PDF_ERROR_MESSAGE}
        hideRetry
      />
    ) : (
      <TaskFailureSection task={failed} title="处理失败" />
    )
  ) : null;

  const inspector = (
    <div className="qb-pdf-inspector">
      {failedSection}
      {canceled && !done ? <StatusSection variant="neutral" title="已取消" /> : null}
      {doneSection}
      {files.length === 0 && (tab === "rotate" || tab === "watermark" || tab === "organize") ? (
        <p className="qb-pdf-note">先把 PDF 拖进来，再选怎么转</p>
      ) : (
        settings
      )}
    </div>
  );

  // ---- footer ----

  const status =
    encrypted.length > 0 ? ENCRYPTED_FOOTER : idleStatusText(tab, files, page.mergePages.length);
  const footer = (
    <footer className="qb-pdf-footer">
      {busy ? (
        <>
          <TaskProgressLine
            task={batch}
            itemCount={tasks.length}
            className="qb-pdf-footer__progress"
          />
          <span className="qb-pdf-footer__state">
            {tasks.some((t) => t.status === "running") ? "办着…" : "队列中…"}
          </span>
          <button type="button" className="qb-control-button" onClick={() => void page.cancel()}>
            取消
          </button>
        </>
      ) : done ? (
        <>
          <span className="qb-pdf-footer__status">{status}</span>
          <button type="button" className="qb-control-button" onClick={page.startOver}>
            {info.done}
          </button>
          {tab === "extract" && hasText(lastDone) ? (
            <>
              <button
                type="button"
                className="qb-control-button"
                onClick={() => toTextTools("invoice")}
              >
                发票提取
              </button>
              <InspectorActionButton
                variant="primary"
                label="去整理文本"
                onClick={() => toTextTools("clean")}
              />
            </>
          ) : rerun ? (
            <InspectorActionButton variant="primary" label={`再次${info.short}`} onClick={submit} />
          ) : null}
        </>
      ) : (
        <>
          <span className="qb-pdf-footer__status">{status}</span>
          <button
            type="button"
            className="qb-control-button"
            disabled={files.length === 0}
            onClick={page.clear}
          >
            清空
          </button>
          <span title={page.enabled.reason}>
            <InspectorActionButton
              variant="primary"
              label={info.action}
              // A missing watermark text or image stays pressable: the mascot says what is missing.
              disabled={!page.enabled.enabled && !(tab === "watermark" && watermarkRefusal(params))}
              onClick={submit}
            />
          </span>
        </>
      )}
    </footer>
  );

  const handedOverShown = files.filter((f) => handedOver.includes(f.path));
  const banner = pageSeams.renderWorkflowBanner({
    toolId: info.toolId,
    hasInput: files.length > 0,
    taskDone: !!done,
    handoff:
      handedOverShown.length > 0
        ? {
            message: `已带入 ${handedOverShown.length} 张刚压缩的图片`,
            detail: "可直接合成 PDF",
            onRemove: () => {
              for (const f of handedOverShown) page.remove(f.id);
              setHandedOver([]);
            },
          }
        : undefined,
  });

  return (
    <div className="qb-pdf-page" data-tab={tab}>
      <ToolPageHeader title={info.label} onBack={onBack}>
        <button
          type="button"
          className="qb-control-button"
          disabled={files.length === 0 || tab === "img2pdf"}
          title={files.length === 0 ? "打印当前文档（先加一份文件）" : "打印当前文档"}
          onClick={() => setPrintOpen(true)}
        >
          <Printer size={14} aria-hidden /> 打印当前文档
        </button>
      </ToolPageHeader>
      <nav className="qb-pdf-tabs" aria-label="PDF 工具">
        {PDF_TABS.map((t) => (
          <button
            type="button"
            key={t.id}
            className="qb-pdf-tab"
            aria-pressed={t.id === tab}
            title={t.hint}
            disabled={busy}
            onClick={() => void page.switchTab(t.id)}
          >
            {t.short}
          </button>
        ))}
      </nav>
      {banner}
      <div className="qb-pdf-page__body">
        <InspectorWorkspace
          title="参数与输出"
          open={open}
          onOpenChange={setOpen}
          highlight={flash}
          main={main}
          inspector={inspector}
        />
      </div>
      {footer}
      <PrintDialog
        open={printOpen}
        files={files.filter((f) => f.ext === "pdf").map((f) => ({ path: f.path, name: f.name }))}
        onClose={() => setPrintOpen(false)}
      />
    </div>
  );
}
