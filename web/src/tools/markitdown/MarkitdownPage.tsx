// "doc-to-md": Office documents and PDFs to Markdown files through the converter extension, with
// the extension panel in the side bar and the finished files handed on to the layout tool.
import { useState } from "react";

import { pageSeams } from "../../app/seams";
import { PathPicker } from "../../kit/controls";
import { InspectorBlock, useInspectorOpen } from "../../kit/layout";
import { FileDropUploader } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import type { TaskRecord } from "../../tasks";
import { setPendingToolHandoff } from "../../workspace/handoffs";
import { requestOpenTool } from "../../workspace/navigation";
import { getMarkitdownStatus, type MarkitdownStatus } from "./commands";
import { MarkitdownExtensionPanel } from "./MarkitdownExtensionPanel";
import { useToolPageState } from "../office/page-state";
import { markdownOutputs } from "./runner";
import { TaskOutcome, ToolFrame } from "../office/ToolFrame";
import "./markitdown.css";

export const TOOL_ID = "doc-to-md";
const LAYOUT_TOOL_ID = "markdown-doc";
const ACCEPT = {
  exts: ["docx", "pptx", "xlsx", "pdf", "doc", "ppt", "xls"],
  label: "Office / PDF",
};
export const NEED_EXTENSION_MESSAGE = "先装一下就能转 · 侧栏点「一键安装」";

export function openInLayout(task: TaskRecord): void {
  const filePaths = markdownOutputs(task);
  if (filePaths.length > 0) setPendingToolHandoff({ target: LAYOUT_TOOL_ID, filePaths });
  requestOpenTool(LAYOUT_TOOL_ID);
}

const doneDetail = (task: TaskRecord) => {
  const n = Number(task.params.markitdownCount);
  return Number.isFinite(n) ? `转好 ${n} 份 Markdown` : "转好了";
};

export function MarkitdownPage({ onBack }: { onBack: () => void }) {
  const state = useToolPageState(TOOL_ID, onBack);
  const emptyHint = useToolEmptyHint(TOOL_ID);
  const { files, outputDir, active, finished, task } = state;
  const [installed, setInstalled] = useState<boolean | null>(null);
  const [, setSideBarOpen] = useInspectorOpen(TOOL_ID);
  const canRun = files.length > 0 && outputDir.trim() !== "";

  const start = async () => {
    const status = await getMarkitdownStatus().catch((): MarkitdownStatus | null => null);
    if (!status?.available) {
      setInstalled(false);
      setSideBarOpen(true);
      pageSeams.showMascotMessage({
        id: `markitdown-need-ext-${Date.now().toString(36)}`,
        mood: "greet",
        message: NEED_EXTENSION_MESSAGE,
      });
      return;
    }
    await state.queue([
      {
        kind: "doc.toMarkdown",
        title: `文档转 Markdown · ${files.length} 份`,
        inputs: files.map((f) => f.path),
        params: { outputDir },
      },
    ]);
  };

  const idle =
    (files.length === 0 ? "还没文档呢" : `已选 ${files.length} 份 · 转成 Markdown`) +
    (installed === false ? " · 先装一下就能转" : "");

  const inspector = (
    <>
      <InspectorBlock title={installed ? "可以转了" : "装一下就能转"}>
        <MarkitdownExtensionPanel onStatus={(s) => setInstalled(s ? s.available : false)} />
      </InspectorBlock>
      <InspectorBlock title="存哪儿">
        <PathPicker value={outputDir} onPick={() => void state.pickOutputDir()} disabled={active} />
        <p className="qb-markitdown-note">只搬家正文结构，复杂版式不保证。装好再点转。</p>
      </InspectorBlock>
      <TaskOutcome state={state} failedTitle="转换失败" done={() => null} />
    </>
  );

  return (
    <ToolFrame
      toolId={TOOL_ID}
      label="文档转 Markdown"
      hint="Word / PPT / Excel / PDF → 可改的 .md"
      panelTitle="侧栏"
      state={state}
      onBack={onBack}
      sideBarToggle
      main={
        <FileDropUploader
          files={files}
          accept={ACCEPT}
          fillHeight
          disabled={active || finished}
          emptyTitle="把文档拖进来"
          emptyHint={emptyHint}
          onAdd={state.addFiles}
          onRemove={state.removeFile}
          headerTrailing={
            files.length > 0 && !active ? (
              <button type="button" className="qb-control-button" onClick={state.reset}>
                清空
              </button>
            ) : null
          }
        />
      }
      inspector={inspector}
      footer={{
        idle,
        run: "转成 Markdown",
        done: "再转一批",
        canRun,
        onRun: () => void start(),
        doneDetail,
        doneActions:
          finished && task ? (
            <button
              type="button"
              className="qb-office-page__cancel"
              onClick={() => openInLayout(task)}
            >
              打开图文排版
            </button>
          ) : null,
        failed: "转换失败",
      }}
    />
  );
}
