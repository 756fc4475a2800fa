// The three spreadsheet pages: workbooks to CSV, merged into one, split into one per sheet. One
// page each, told apart by their texts and by how a finished task reads.
import { FileSpreadsheet, FolderOpen } from "lucide-react";

import {
  InspectorBlock,
  InspectorField,
  StatusSection,
  TaskDoneInspectorActions,
  type TaskDoneAction,
  revealOutput,
} from "../../kit/layout";
import { PathPicker } from "../../kit/controls";
import { FileDropUploader } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { fileName, parentDir } from "../../output/paths";
import type { TaskRecord } from "../../tasks";
import { EXCEL_ACCEPT, sheetNamePreview } from "./excel-workbook";
import { openPath, useToolPageState } from "./page-state";
import type { Failure } from "./runners";
import { TaskOutcome, ToolFrame } from "./ToolFrame";

const DATA_ONLY_NOTE = "只搬家数据，样式和公式不保证。";
const NO_BOOKS = "还没表格呢";
const FAILURES_SHOWN = 3;

const num = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) ? v : undefined;

function failuresOf(task: TaskRecord, key: string): Failure[] {
  const list = task.params[key];
  return Array.isArray(list) ? (list as Failure[]) : [];
}

const failedTail = (n: number) => (n > 0 ? ` · ${n} 本没成` : "");

interface SheetPageSetup {
  toolId: string;
  kind: string;
  label: string;
  hint: string;
  emptyTitle: string;
  run: string;
  done: string;
  minFiles: number;
  idleFooter: (n: number) => string;
  inspectorLines: (paths: string[]) => { text: string; title?: string }[];
  doneTitle: string;
  failedTitle: string;
  /** The done box's line, the footer's detail and the failure box's heading. */
  doneText: (task: TaskRecord) => string;
  footerDetail: (task: TaskRecord) => string;
  footerLink?: string;
  failuresKey?: string;
  failuresTitle?: (n: number) => string;
  actions: (task: TaskRecord) => TaskDoneAction[];
}

const revealAction = (path: string): TaskDoneAction => ({
  id: "reveal",
  label: "打开所在目录",
  icon: FolderOpen,
  onClick: () => void revealOutput(path),
});

const openAction = (id: string, label: string, path: string): TaskDoneAction => ({
  id,
  label,
  icon: id === "folder" ? FolderOpen : FileSpreadsheet,
  onClick: () => void openPath(path),
});

// A folder output is opened; a single file's folder is the one it lies in.
const outputFolder = (task: TaskRecord, countKey: string) =>
  num(task.params[countKey]) === 1 ? parentDir(task.output ?? "") : (task.output ?? "");

const CSV: SheetPageSetup = {
  toolId: "excel-to-csv",
  kind: "excel.toCsv",
  label: "Excel 转 CSV",
  hint: "拖进来就转 · 空表自动跳过",
  emptyTitle: "把表格拖进来",
  run: "转成 CSV",
  done: "再转一批",
  minFiles: 1,
  idleFooter: (n) => (n === 0 ? NO_BOOKS : `已选 ${n} 本 · 有内容就转，空表会跳过`),
  inspectorLines: (paths) => [
    {
      text:
        paths.length > 0
          ? `已选 ${paths.length} 本 · 有内容的表各出一份，空表自动跳过`
          : "有内容的表各出一份，空表自动跳过 · 原表不动",
    },
  ],
  doneTitle: "转好了",
  failedTitle: "没转成",
  doneText: (t) => {
    const count = num(t.params.csvFileCount) ?? num(t.params.csvSuccessCount);
    if (count === undefined) return "CSV 已写到输出夹";
    return `出了 ${count} 个 CSV${failedTail(failuresOf(t, "csvFailures").length)}`;
  },
  footerDetail: (t) =>
    `${num(t.params.csvFileCount) ?? 0} 个 CSV${failedTail(failuresOf(t, "csvFailures").length)}`,
  failuresKey: "csvFailures",
  failuresTitle: (n) => `${n} 本没转成`,
  actions: (t) => {
    const output = t.output ?? "";
    if (num(t.params.csvFileCount) !== 1) return [openAction("folder", "打开输出文件夹", output)];
    return [revealAction(output), openAction("open", "打开这份 CSV", output)];
  },
};

const MERGE: SheetPageSetup = {
  toolId: "excel-merge",
  kind: "excel.merge",
  label: "Excel 合并",
  hint: "多本合一本 · 每本一张表",
  emptyTitle: "把要合并的表格拖进来",
  run: "合并",
  done: "再合一批",
  minFiles: 2,
  idleFooter: (n) =>
    n === 0
      ? NO_BOOKS
      : n < 2
        ? `再拖 ${2 - n} 本就能合`
        : `已选 ${n} 本 · 合成一本（每本用第一张有内容的表）`,
  inspectorLines: (paths) => {
    const lines: { text: string; title?: string }[] = [
      {
        text:
          paths.length > 0
            ? `已选 ${paths.length} 本 · 合成一本（每本第一张有内容的表）`
            : "至少两本 · 每本一张表合进去 · 原表不动",
      },
      { text: DATA_ONLY_NOTE },
    ];
    if (paths.length >= 2) {
      const preview = sheetNamePreview(paths);
      lines.push({ text: preview.text, title: preview.all });
    }
    return lines;
  },
  doneTitle: "合好了",
  failedTitle: "没合上",
  doneText: (t) => {
    const n = num(t.params.mergeSheetCount);
    return n === undefined ? "合并表已写到输出夹" : `合进了 ${n} 张表`;
  },
  footerDetail: (t) => `合进 ${num(t.params.mergeSheetCount) ?? 0} 张表`,
  actions: (t) => [revealAction(t.output ?? ""), openAction("open", "打开合并表", t.output ?? "")],
};

const SPLIT: SheetPageSetup = {
  toolId: "excel-split",
  kind: "excel.split",
  label: "Excel 拆分",
  hint: "一本拆多本 · 每张表一份",
  emptyTitle: "把要拆的表格拖进来",
  run: "拆开",
  done: "再拆一批",
  minFiles: 1,
  idleFooter: (n) => (n === 0 ? NO_BOOKS : `已选 ${n} 本 · 有内容的表各出一本 xlsx`),
  inspectorLines: (paths) => [
    {
      text:
        paths.length > 0
          ? `已选 ${paths.length} 本 · 有内容的表各出一本 xlsx`
          : "有内容的表各出一本 · 空表自动跳过 · 原表不动",
    },
    { text: DATA_ONLY_NOTE },
  ],
  doneTitle: "拆好了",
  failedTitle: "没拆开",
  doneText: (t) => {
    const n = num(t.params.splitFileCount);
    if (n === undefined) return "拆好的表在输出夹";
    return `出了 ${n} 本${failedTail(failuresOf(t, "splitFailures").length)}`;
  },
  footerDetail: (t) =>
    `共 ${num(t.params.splitFileCount) ?? 0} 本${failedTail(failuresOf(t, "splitFailures").length)}`,
  footerLink: "打开文件夹",
  failuresKey: "splitFailures",
  failuresTitle: (n) => `${n} 本没拆成`,
  actions: (t) => [openAction("folder", "打开输出文件夹", outputFolder(t, "splitFileCount"))],
};

function FailureList({ task, setup }: { task: TaskRecord; setup: SheetPageSetup }) {
  if (!setup.failuresKey || !setup.failuresTitle) return null;
  const failures = failuresOf(task, setup.failuresKey);
  if (failures.length === 0) return null;
  return (
    <StatusSection variant="error" title={setup.failuresTitle(failures.length)}>
      <ul className="qb-office-failures">
        {failures.slice(0, FAILURES_SHOWN).map((f) => (
          <li key={f.path}>{`${fileName(f.path)} · ${f.error}`}</li>
        ))}
      </ul>
    </StatusSection>
  );
}

function Done({ task, setup }: { task: TaskRecord; setup: SheetPageSetup }) {
  const actions = setup.actions(task);
  return (
    <>
      <StatusSection variant="success" title={setup.doneTitle} description={setup.doneText(task)}>
        <TaskDoneInspectorActions actions={actions} primaryId={actions[0].id} />
      </StatusSection>
      <FailureList task={task} setup={setup} />
    </>
  );
}

function SheetPage({ setup, onBack }: { setup: SheetPageSetup; onBack: () => void }) {
  const state = useToolPageState(setup.toolId, onBack);
  const emptyHint = useToolEmptyHint(setup.toolId);
  const { files, outputDir, active, finished } = state;
  const paths = files.map((f) => f.path);
  const canRun = files.length >= setup.minFiles && outputDir.trim() !== "";

  const run = () =>
    void state.queue([
      {
        kind: setup.kind,
        title: `${setup.label} · ${files.length} 本`,
        inputs: paths,
        params: { outputDir },
      },
    ]);

  const inspector = (
    <>
      <InspectorBlock title="存哪儿">
        <InspectorField label="输出目录">
          <PathPicker
            value={outputDir}
            onPick={() => void state.pickOutputDir()}
            disabled={active}
          />
        </InspectorField>
        {setup.inspectorLines(paths).map((line) => (
          <p key={line.text} className="qb-office-line" title={line.title}>
            {line.text}
          </p>
        ))}
      </InspectorBlock>
      <TaskOutcome
        state={state}
        failedTitle={setup.failedTitle}
        done={(task) => <Done task={task} setup={setup} />}
      />
    </>
  );

  return (
    <ToolFrame
      toolId={setup.toolId}
      label={setup.label}
      hint={setup.hint}
      panelTitle="输出"
      state={state}
      onBack={onBack}
      main={
        <FileDropUploader
          files={files}
          accept={EXCEL_ACCEPT}
          reorderable
          fillHeight
          disabled={active || finished}
          emptyTitle={setup.emptyTitle}
          emptyHint={emptyHint}
          onAdd={state.addFiles}
          onRemove={state.removeFile}
          onReorder={state.reorderFiles}
        />
      }
      inspector={inspector}
      footer={{
        idle: setup.idleFooter(files.length),
        run: setup.run,
        done: setup.done,
        canRun,
        onRun: run,
        doneDetail: setup.footerDetail,
        doneLink: setup.footerLink,
        failed: setup.failedTitle,
      }}
    />
  );
}

export const ExcelToCsvPage = ({ onBack }: { onBack: () => void }) => (
  <SheetPage setup={CSV} onBack={onBack} />
);
export const ExcelMergePage = ({ onBack }: { onBack: () => void }) => (
  <SheetPage setup={MERGE} onBack={onBack} />
);
export const ExcelSplitPage = ({ onBack }: { onBack: () => void }) => (
  <SheetPage setup={SPLIT} onBack={onBack} />
);
