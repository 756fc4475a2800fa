// Batch rename: files in, a rule, a preview of every new name, then one queued task.
import { ArrowLeft, FolderOpen } from "lucide-react";
import { useMemo, useState } from "react";

import { useDropHandoff, useWorkspaceEscapeBack } from "../../kit/hooks";
import { Input, Select } from "../../kit/controls";
import {
  InspectorField,
  InspectorWorkspace,
  revealOutput,
  StatusSection,
  TaskFailureSection,
  useInspectorOpen,
  WorkspaceMainPane,
} from "../../kit/layout";
import { type FileItem, FileDropUploader, formatSize } from "../../kit/uploader";
import { useFileHandoffOnMount } from "../../kit/uploader/handoff";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { shortcutLabel } from "../../settings";
import { useSettings } from "../../settings/use-settings";
import {
  cancelTaskWithConfirm,
  fileSize,
  restoreRenameSettings,
  taskQueue,
  useTaskRedoOnMount,
} from "../../tasks";
import {
  type PendingToolHandoff,
  restorePendingToolHandoff,
  takePendingToolHandoff,
} from "../../workspace/handoffs";
import {
  applyRulePatch,
  buildPlans,
  canApply,
  checkPlans,
  DEFAULT_RENAME_RULE,
  RENAME_MODES,
  type RenameMode,
  type RenameRule,
  ruleFrom,
  sequenceHint,
} from "./plan";
import { useQueuedTask } from "../../tasks/use-queued-task";
import "./rename.css";

export const RENAME_TOOL_ID = "file-rename";
const TITLE = "批量重命名";
type TextKey =
  "prefix" | "suffix" | "replaceFrom" | "replaceTo" | "regexPattern" | "regexReplacement";
const SIMPLE_FIELDS: readonly [TextKey, string, string?][] = [
  ["prefix", "前缀"],
  ["suffix", "后缀"],
  ["replaceFrom", "查找替换（原文本）", "可选"],
  ["replaceTo", "替换为"],
];
const REGEX_FIELDS: readonly [TextKey, string, string?][] = [
  ["regexPattern", "正则", "例如 ^IMG_(\\d+)"],
  ["regexReplacement", "替换为", "例如 照片-$1"],
];

function useRenameHandoff(onFiles: (files: FileItem[], patch?: Record<string, unknown>) => void) {
  useFileHandoffOnMount<PendingToolHandoff>(
    `${RENAME_TOOL_ID}:handoff`,
    {
      take: () => takePendingToolHandoff(RENAME_TOOL_ID),
      giveBack: restorePendingToolHandoff,
      paths: (h) => h.filePaths,
    },
    fileSize,
    (files, h) => onFiles(files, h.renameRulePatch),
  );
}

export function RenamePage({ onBack }: { onBack: () => void }) {
  const settings = useSettings();
  const [files, setFiles] = useState<FileItem[]>([]);
  const [rule, setRule] = useState<RenameRule>(DEFAULT_RENAME_RULE);
  const [error, setError] = useState("");
  const [taskId, setTaskId] = useState<string | null>(null);
  const [inspectorOpen, setInspectorOpen] = useInspectorOpen(RENAME_TOOL_ID);
  const emptyHint = useToolEmptyHint(RENAME_TOOL_ID);
  const task = useQueuedTask(taskId);
  const running = task?.status === "queued" || task?.status === "running";
  const done = task?.status === "done";

  const add = (items: FileItem[]) =>
    setFiles((prev) => {
      const known = new Set(prev.map((f) => f.path));
      const fresh = items.filter((i) => !known.has(i.path) && known.add(i.path));
      return fresh.length > 0 ? [...prev, ...fresh] : prev;
    });
  useDropHandoff(RENAME_TOOL_ID, add);
  useRenameHandoff((items, patch) => {
    add(items);
    setRule((r) => applyRulePatch(r, patch));
  });
  useTaskRedoOnMount(RENAME_TOOL_ID, (items, params) => {
    add(items);
    setRule(ruleFrom(restoreRenameSettings(params).renameRule));
  });
  useWorkspaceEscapeBack(onBack, files.length === 0);

  const paths = useMemo(() => files.map((f) => f.path), [files]);
  const plans = useMemo(() => buildPlans(paths, rule), [paths, rule]);
  const sequence = sequenceHint(rule);
  const enabled = canApply(files.length, rule) && !running;
  const update = (patch: Partial<RenameRule>) => {
    setRule((r) => ({ ...r, ...patch }));
    setError("");
  };

  const apply = async () => {
    if (done) {
      setTaskId(null);
      setFiles([]);
      return;
    }
    const checked = checkPlans(paths, rule);
    if (checked === null) return;
    if ("error" in checked) return setError(checked.error);
    setError("");
    const id = await taskQueue.enqueue({
      kind: "file.rename",
      title: `${TITLE} · ${checked.plans.length} 个`,
      inputs: checked.plans.map((p) => p.from),
      params: { plans: checked.plans, renameMode: rule.mode, renameRule: rule },
    });
    setTaskId(id);
  };

  const clearOrCancel = () => {
    if (running && task) return void cancelTaskWithConfirm(task.id);
    setFiles([]);
    setTaskId(null);
    setError("");
  };

  const totalBytes = files.reduce((sum, f) => sum + Math.max(0, f.size), 0);
  const mode = RENAME_MODES.find((m) => m.id === rule.mode) ?? RENAME_MODES[0]!;

  const main = (
    <WorkspaceMainPane task={task}>
      <div className="qb-rename-main">
        <FileDropUploader
          files={files}
          accept="any"
          reorderable={!running}
          disabled={running}
          fillHeight={files.length === 0}
          emptyTitle="拖入文件"
          emptyHint={emptyHint}
          onAdd={add}
          onRemove={(id) => setFiles((prev) => prev.filter((f) => f.id !== id))}
          onReorder={(ids) =>
            setFiles((prev) => ids.flatMap((id) => prev.filter((f) => f.id === id)))
          }
        />
        {files.length > 0 && (
          <section className="qb-rename-preview" aria-label="预览">
            <h3>预览</h3>
            <ol>
              {plans.map((p) => (
                <li key={p.from} data-changed={p.from !== p.to || undefined}>
                  <span className="qb-rename-preview__old">
                    {files.find((f) => f.path === p.from)?.name}
                  </span>
                  {" → "}
                  <span className="qb-rename-preview__new">{p.newName}</span>
                </li>
              ))}
            </ol>
          </section>
        )}
        {error && (
          <p className="qb-rename-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </WorkspaceMainPane>
  );

  const inspector = (
    <>
      <div className="qb-rename-rule">
        <InspectorField label="命名模式">
          <Select<RenameMode>
            value={rule.mode}
            ariaLabel="命名模式"
            options={RENAME_MODES.map((m) => ({ value: m.id, label: m.label }))}
            onChange={(v) => update({ mode: v })}
          />
          <p className="qb-rename-hint">{mode.description}</p>
        </InspectorField>
        {(rule.mode === "simple" ? SIMPLE_FIELDS : REGEX_FIELDS).map(
          ([key, label, placeholder]) => (
            <InspectorField key={key} label={label}>
              <Input
                aria-label={label}
                placeholder={placeholder}
                value={rule[key]}
                onChange={(e) => update({ [key]: e.target.value })}
              />
            </InspectorField>
          ),
        )}
        <label className="qb-rename-check">
          <input
            type="checkbox"
            checked={rule.useSequence}
            onChange={(e) => update({ useSequence: e.target.checked })}
          />
          添加序号前缀
        </label>
        {rule.useSequence && (
          <InspectorField label="序号">
            <div className="qb-rename-sequence">
              <label>
                起始
                <Input
                  size="sm"
                  aria-label="起始"
                  inputMode="numeric"
                  invalid={!sequence.valid && sequence.text.includes("起始")}
                  value={rule.startIndex}
                  onChange={(e) => update({ startIndex: e.target.value })}
                />
              </label>
              <label>
                位数
                <Input
                  size="sm"
                  aria-label="位数"
                  inputMode="numeric"
                  placeholder="3"
                  invalid={!sequence.valid && !sequence.text.includes("起始")}
                  value={rule.padWidth}
                  onChange={(e) => update({ padWidth: e.target.value })}
                />
              </label>
            </div>
            <p
              className={sequence.valid ? "qb-rename-hint" : "qb-rename-hint qb-rename-hint--error"}
            >
              {sequence.text}
            </p>
          </InspectorField>
        )}
        <p className="qb-rename-hint">已选 {files.length} 个文件</p>
      </div>
      {done && task && (
        <StatusSection variant="success" title="重命名完成" description={task.title}>
          {task.output && (
            <button
              type="button"
              className="qb-link-button"
              onClick={() => void revealOutput(task.output!)}
            >
              <FolderOpen size={14} aria-hidden /> 打开所在目录
            </button>
          )}
        </StatusSection>
      )}
      {task?.status === "failed" && <TaskFailureSection task={task} title="重命名失败" />}
    </>
  );

  return (
    <div className="qb-rename">
      <header className="qb-rename__header">
        <button type="button" className="qb-rename__back" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden />
          返回
        </button>
        <h1 className="qb-rename__title">{TITLE}</h1>
        {settings.behavior.searchShortcut && (
          <kbd className="qb-rename__kbd">{shortcutLabel(settings.behavior.searchShortcutKey)}</kbd>
        )}
      </header>
      <InspectorWorkspace
        className="qb-rename__body"
        title="命名规则"
        open={inspectorOpen}
        onOpenChange={setInspectorOpen}
        main={main}
        inspector={inspector}
      />
      <footer className="qb-rename__footer">
        <span className="qb-rename__summary">
          {files.length > 0 ? `共 ${files.length} 个 · ${formatSize(totalBytes)}` : "暂无文件"}
        </span>
        <button
          type="button"
          className="qb-rename__button"
          disabled={files.length === 0 && !running}
          onClick={clearOrCancel}
        >
          {running ? "取消" : "清空"}
        </button>
        <button
          type="button"
          className="qb-rename__button qb-rename__button--primary"
          disabled={!done && !enabled}
          onClick={() => void apply()}
        >
          {running ? "办着…" : done ? "继续重命名" : "应用重命名"}
        </button>
      </footer>
    </div>
  );
}
