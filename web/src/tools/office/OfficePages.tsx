// Office files to PDF (Word, Excel and PPT variants) and PDF to Word: one task per file. Office to
// PDF needs the Windows office engine; elsewhere the page says so and queues nothing.
import { FileText, FolderOpen } from "lucide-react";
import { type ReactNode, useEffect, useState } from "react";

import { PathPicker } from "../../kit/controls";
import {
  InspectorActionButton,
  InspectorBlock,
  InspectorField,
  revealOutput,
  StatusSection,
  TaskDoneInspectorActions,
  type TaskDoneAction,
} from "../../kit/layout";
import { type AcceptSet, FileDropUploader, formatSize } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import type { TaskRecord } from "../../tasks";
import { openFeedbackSurvey, openWebsite } from "../../workspace/home/feedback";
import { officeEngineAvailable } from "./commands";
import { isWindowsPlatform, OfficeExtensionPanel } from "./OfficeExtensionPanel";
import { openPath, useToolPageState } from "./page-state";
import { TaskOutcome, ToolFrame } from "./ToolFrame";

export const UNSUPPORTED_TITLE = "当前系统暂不支持";
export const UNSUPPORTED_TEXT = "Linux 版还不能转，需要的话告诉我们一声。";
const FAILED_TITLE = "转换失败";

export type OfficeKind = "word" | "excel" | "ppt";

interface PageSetup {
  toolId: string;
  kind: string;
  label: string;
  emptyTitle: string;
  accept: AcceptSet;
  run: string;
  done: string;
  /** What the output is called in the output line and the done line. */
  outputName: string;
  outputWord: string;
  actions: (output: string) => TaskDoneAction[];
}

const reveal = (output: string): TaskDoneAction => ({
  id: "reveal",
  label: "打开所在目录",
  icon: FolderOpen,
  onClick: () => void revealOutput(output),
});
const open = (label: string, output: string): TaskDoneAction => ({
  id: "open",
  label,
  icon: FileText,
  onClick: () => void openPath(output),
});

const officeSetup = (
  kind: OfficeKind,
  label: string,
  emptyTitle: string,
  accept: AcceptSet,
): PageSetup => ({
  toolId: `${kind}-to-pdf`,
  kind: "office.toPdf",
  label,
  emptyTitle,
  accept,
  run: "开始转换",
  done: "继续转换",
  outputName: "同名 PDF",
  outputWord: "PDF",
  actions: (output) => [reveal(output), open("打开 PDF", output)],
});

const OFFICE_SETUPS: Record<OfficeKind, PageSetup> = {
  word: officeSetup("word", "Word 转 PDF", "拖入 Word 文档", {
    exts: ["docx"],
    label: "Word (.docx)",
  }),
  excel: officeSetup("excel", "Excel 转 PDF", "拖入 Excel 表格", {
    exts: ["xlsx"],
    label: "Excel (.xlsx)",
  }),
  ppt: officeSetup("ppt", "PPT 转 PDF", "拖入 PPT 文件", { exts: ["pptx"], label: "PPT (.pptx)" }),
};

const PDF_TO_WORD: PageSetup = {
  toolId: "pdf-to-word",
  kind: "pdf.toWord",
  label: "PDF 转 Word",
  emptyTitle: "把 PDF 拖进来",
  accept: { exts: ["pdf"], label: "PDF (.pdf)" },
  run: "转成 Word",
  done: "再转一份",
  outputName: "同名 Word",
  outputWord: "Word",
  actions: (output) => [open("打开 Word", output), reveal(output)],
};

const sizeOf = (v: unknown) => (typeof v === "number" ? v : NaN);

/** Sizes before and after over the page's finished conversions. */
function sizesLine(tasks: TaskRecord[], word: string): string {
  const done = tasks.filter((t) => t.status === "done");
  const sum = (key: string) => done.reduce((s, t) => s + sizeOf(t.params[key]), 0);
  return `${formatSize(sum("officeBefore"))} → ${formatSize(sum("officeAfter"))} ${word}`;
}

function Done({ tasks, setup }: { tasks: TaskRecord[]; setup: PageSetup }) {
  const output = tasks.find((t) => t.status === "done")?.output ?? "";
  const actions = setup.actions(output);
  return (
    <StatusSection
      variant="success"
      title="转好了"
      description={sizesLine(tasks, setup.outputWord)}
    >
      <TaskDoneInspectorActions actions={actions} primaryId={actions[0].id} />
    </StatusSection>
  );
}

function ConvertPage({
  setup,
  onBack,
  ready,
  notice,
  extraTaskParams,
}: {
  setup: PageSetup;
  onBack: () => void;
  /** Whether files can be listed and converted (the office engine). */
  ready: boolean;
  notice?: ReactNode;
  extraTaskParams?: Record<string, unknown>;
}) {
  const state = useToolPageState(setup.toolId, onBack);
  const emptyHint = useToolEmptyHint(setup.toolId);
  const { files, outputDir, active, finished } = state;
  const total = files.reduce((s, f) => s + f.size, 0);
  const canRun = ready && files.length > 0 && outputDir.trim() !== "";

  const run = () =>
    void state.queue(
      files.map((f) => ({
        kind: setup.kind,
        title: `${setup.label} · ${f.name}`,
        inputs: [f.path],
        params: { outputDir, ...extraTaskParams },
      })),
    );

  const inspector = (
    <>
      {notice}
      <InspectorBlock title="输出">
        <InspectorField label="保存目录">
          <PathPicker
            value={outputDir}
            onPick={() => void state.pickOutputDir()}
            disabled={active}
          />
        </InspectorField>
        <p className="qb-office-line">
          {`已选 ${files.length} 个 · ${setup.accept.label} · ${setup.outputName}`}
        </p>
      </InspectorBlock>
      <TaskOutcome
        state={state}
        failedTitle={FAILED_TITLE}
        done={() => <Done tasks={state.tasks} setup={setup} />}
      />
    </>
  );

  return (
    <ToolFrame
      toolId={setup.toolId}
      label={setup.label}
      panelTitle="参数与输出"
      state={state}
      onBack={onBack}
      main={
        <FileDropUploader
          files={files}
          accept={setup.accept}
          fillHeight
          disabled={!ready || active || finished}
          emptyTitle={setup.emptyTitle}
          emptyHint={emptyHint}
          onAdd={state.addFiles}
          onRemove={state.removeFile}
        />
      }
      inspector={inspector}
      footer={{
        idle: files.length === 0 ? "暂无文件" : `共 ${files.length} 个 · ${formatSize(total)}`,
        run: setup.run,
        running: "转换中…",
        done: setup.done,
        canRun,
        onRun: run,
        doneDetail: () => sizesLine(state.tasks, setup.outputWord),
        failed: FAILED_TITLE,
      }}
    />
  );
}

/** Whether the office engine answered that it is ready; a rejection counts as not ready. */
function useOfficeEngineReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    officeEngineAvailable().then(
      (s) => live && setReady(s.available === true),
      () => live && setReady(false),
    );
    return () => {
      live = false;
    };
  }, []);
  return ready;
}

function UnsupportedNotice() {
  return (
    <StatusSection variant="neutral" title={UNSUPPORTED_TITLE} description={UNSUPPORTED_TEXT}>
      <div className="qb-office-notice-actions">
        <InspectorActionButton label="用户反馈" onClick={openFeedbackSurvey} />
        <InspectorActionButton label="访问官网" onClick={openWebsite} />
      </div>
    </StatusSection>
  );
}

const asOfficeKind = (kind: string | undefined): OfficeKind =>
  kind === "excel" || kind === "ppt" ? kind : "word";

export function OfficePage({ onBack, kind }: { onBack: () => void; kind?: string }) {
  const officeKind = asOfficeKind(kind);
  const setup = OFFICE_SETUPS[officeKind];
  const ready = useOfficeEngineReady();
  const windows = isWindowsPlatform();
  const notice = !windows ? <UnsupportedNotice /> : !ready ? <OfficeExtensionPanel /> : null;
  return (
    <ConvertPage
      key={officeKind}
      setup={setup}
      onBack={onBack}
      ready={ready}
      notice={notice}
      extraTaskParams={{ officeToolId: setup.toolId, officeKind }}
    />
  );
}

export function PdfToWordPage({ onBack }: { onBack: () => void }) {
  return <ConvertPage setup={PDF_TO_WORD} onBack={onBack} ready />;
}
