// The text tools: cleaning and invoice fields on one editing area. Both run at once on the page;
// nothing is queued.
import { ClipboardCopy, FileDown, FolderOpen, Sparkles, Undo2 } from "lucide-react";
import { useEffect, useState } from "react";

import { pageSeams } from "../../app/seams";
import { readText, saveText } from "../../files";
import { SegmentedChoice } from "../../kit/dialog";
import {
  copyText,
  InspectorActionButton,
  InspectorBlock,
  InspectorWorkspace,
  ToolPageHeader,
  useInspectorOpen,
  useInspectorShortcut,
} from "../../kit/layout";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { fileName, saveDialogPath } from "../../output";
import { dialog } from "../../shell-api";
import { takePendingText } from "../../workspace/handoffs";
import {
  extractInvoiceFields,
  type InvoiceFields,
  invoiceCsv,
  invoiceDisplayLines,
} from "./invoice";
import { CLEAN_IDLE_STATUS, cleanStatus } from "./status";
import {
  CLEAN_OPTIONS,
  type CleanOptions,
  cleanText,
  RECOMMENDED_CLEAN_OPTIONS,
} from "./text-clean";
import "./text-tools.css";

export type TextTool = "clean" | "invoice";

const TOOLS: { value: TextTool; label: string; toolId: string }[] = [
  { value: "clean", label: "文本整理", toolId: "text-clean" },
  { value: "invoice", label: "发票信息提取", toolId: "text-invoice" },
];

const RECOMMENDED_HINT = "推荐默认：去页眉 + 去空格 + 删空行 + 合并空格";
const TXT_FILTER = [{ name: "TXT", extensions: ["txt"] }];

/** Asks where to save `text` as `name`; answers the chosen path, or null when cancelled. */
async function saveAs(
  name: string,
  filter: { name: string; extensions: string[] }[],
  text: string,
): Promise<string | null> {
  const path = await dialog.save({ defaultPath: await saveDialogPath(name), filters: filter });
  if (!path) return null;
  await saveText(path, text);
  return path;
}

function showError(title: string, e: unknown) {
  void dialog.message(String(e instanceof Error ? e.message : e), { title, kind: "error" });
}

export function TextToolsPage({ tab, onBack }: { tab?: TextTool; onBack: () => void }) {
  const [tool, setTool] = useState<TextTool>(tab ?? "clean");
  const [text, setText] = useState("");
  const [fromHandoff, setFromHandoff] = useState(false);
  const [options, setOptions] = useState<CleanOptions>(RECOMMENDED_CLEAN_OPTIONS);
  const [beforeClean, setBeforeClean] = useState<string | null>(null);
  const [fields, setFields] = useState<InvoiceFields | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [csvExported, setCsvExported] = useState(false);
  const current = TOOLS.find((t) => t.value === tool) ?? TOOLS[0];
  const [inspectorOpen, setInspectorOpen] = useInspectorOpen(current.toolId);
  const emptyHint = useToolEmptyHint(current.toolId);
  useInspectorShortcut(() => setInspectorOpen((o) => !o));

  // Text sent by another tool is taken once the page is shown: a render React throws away
  // must not use it up.
  useEffect(() => {
    const pending = takePendingText();
    if (!pending) return;
    setTool(pending.tool);
    setText(pending.text);
    setFromHandoff(true);
  }, []);

  const edit = (next: string) => {
    setText(next);
    setBeforeClean(null);
  };

  const clean = (with_: CleanOptions) => {
    const cleaned = cleanText(text, with_);
    setBeforeClean(text);
    setText(cleaned);
    setStatus(cleanStatus(text, cleaned));
  };

  const undo = () => {
    if (beforeClean === null) return;
    setText(beforeClean);
    setBeforeClean(null);
    setStatus("已撤销整理");
  };

  const copy = async (value: string) => {
    try {
      await copyText(value);
      setStatus("已复制到剪贴板");
    } catch {
      // Nothing copied, nothing said.
    }
  };

  const openTxt = async () => {
    const picked = await dialog
      .open({ multiple: false, filters: [{ name: "TXT", extensions: ["txt", "md"] }] })
      .catch(() => null);
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    try {
      edit(await readText(path));
      setFromHandoff(false);
    } catch (e) {
      showError("打开 TXT", e);
    }
  };

  const saveTxt = async () => {
    try {
      const path = await saveAs("整理后.txt", TXT_FILTER, text);
      if (path) setStatus(`已保存到 ${fileName(path)}`);
    } catch (e) {
      showError("另存为 TXT", e);
    }
  };

  const exportCsv = async () => {
    if (!fields) return;
    try {
      const path = await saveAs(
        "invoice-fields.csv",
        [{ name: "CSV", extensions: ["csv"] }],
        invoiceCsv(fields),
      );
      if (!path) return;
      setCsvExported(true);
      setStatus(`已保存到 ${fileName(path)}`);
    } catch (e) {
      showError("导出 CSV", e);
    }
  };

  const extract = () => {
    if (text.trim() === "") return;
    setFields(extractInvoiceFields(text));
    setCsvExported(false);
  };

  // Within a workflow, cleaned text goes on to its next step.
  const nextStep =
    tool === "clean" ? pageSeams.workflowPageSetup("text-clean")?.handoffs?.[0] : undefined;
  const banner = pageSeams.renderWorkflowBanner({
    toolId: current.toolId,
    hasInput: text.trim() !== "",
    taskDone: tool === "invoice" ? csvExported : beforeClean !== null,
    handoff: fromHandoff
      ? {
          message: "已带入识别文本",
          detail: "可提取发票字段并导出 CSV",
          onRemove: () => {
            edit("");
            setFromHandoff(false);
          },
        }
      : undefined,
  });

  const undoButton = (
    <InspectorActionButton
      icon={Undo2}
      label="撤销整理"
      disabled={beforeClean === null}
      onClick={undo}
    />
  );

  const cleanSide = (
    <>
      <InspectorBlock
        title="整理选项"
        action={
          <button
            type="button"
            className="qb-link-button"
            title={RECOMMENDED_HINT}
            onClick={() => setOptions(RECOMMENDED_CLEAN_OPTIONS)}
          >
            恢复推荐
          </button>
        }
      >
        <ul className="qb-text-options">
          {CLEAN_OPTIONS.map((o) => (
            <li key={o.key}>
              <label className="qb-text-option">
                <input
                  type="checkbox"
                  checked={options[o.key]}
                  onChange={(e) => setOptions({ ...options, [o.key]: e.target.checked })}
                />
                <span className="qb-text-option-label">{o.label}</span>
                {o.hint ? <span className="qb-text-option-hint">{o.hint}</span> : null}
              </label>
            </li>
          ))}
        </ul>
        <p className="qb-text-note">{RECOMMENDED_HINT}</p>
      </InspectorBlock>
      <div className="qb-text-actions">
        <InspectorActionButton
          variant="primary"
          icon={Sparkles}
          label="整理文本"
          disabled={text === ""}
          onClick={() => clean(options)}
        />
        {undoButton}
        {nextStep && beforeClean !== null ? (
          <InspectorActionButton
            variant="primary"
            icon={FileDown}
            label={nextStep.label}
            onClick={() => setTool("invoice")}
          />
        ) : null}
      </div>
    </>
  );

  const invoiceSide = (
    <>
      <div className="qb-text-actions">
        <InspectorActionButton
          icon={Sparkles}
          label="一键整理（推荐）"
          disabled={text === ""}
          onClick={() => {
            setOptions(RECOMMENDED_CLEAN_OPTIONS);
            clean(RECOMMENDED_CLEAN_OPTIONS);
          }}
        />
        {undoButton}
        <InspectorActionButton
          variant="primary"
          icon={FileDown}
          label="提取字段"
          disabled={text.trim() === ""}
          onClick={extract}
        />
      </div>
      <InspectorBlock title="提取结果">
        {fields ? (
          <>
            <p className="qb-text-note">推荐：去空格 + 删空行 + 合并空格</p>
            <dl className="qb-invoice-fields">
              {invoiceDisplayLines(fields).map((line) => {
                const [label, value] = line.split(/: (.*)/s);
                return (
                  <div key={label} className="qb-invoice-field">
                    <dt>{label}</dt>
                    <dd>{value}</dd>
                  </div>
                );
              })}
            </dl>
            <div className="qb-text-actions qb-text-actions--row">
              <InspectorActionButton
                icon={ClipboardCopy}
                label="复制"
                onClick={() => void copy(invoiceDisplayLines(fields).join("\n"))}
              />
              <InspectorActionButton
                icon={FileDown}
                label="导出 CSV"
                onClick={() => void exportCsv()}
              />
            </div>
          </>
        ) : (
          <>
            <p className="qb-text-empty">提取结果将显示在此处</p>
            <p className="qb-text-note">推荐：去页眉 + 去空格 + 删空行，再提取字段更准确。</p>
          </>
        )}
      </InspectorBlock>
    </>
  );

  const main = (
    <div className="qb-text-main">
      {banner}
      <div className="qb-text-toolbar">
        <button type="button" className="qb-control-button" onClick={() => void openTxt()}>
          <FolderOpen size={14} aria-hidden="true" />
          打开 TXT
        </button>
        <button
          type="button"
          className="qb-control-button"
          disabled={text === ""}
          onClick={() => void copy(text)}
        >
          <ClipboardCopy size={14} aria-hidden="true" />
          复制全文
        </button>
        <button
          type="button"
          className="qb-control-button"
          disabled={text === ""}
          onClick={() => void saveTxt()}
        >
          <FileDown size={14} aria-hidden="true" />
          另存为 TXT
        </button>
        <span className="qb-text-count">{[...text].length} 字</span>
      </div>
      {text === "" && emptyHint ? <p className="qb-text-hint">{emptyHint}</p> : null}
      <textarea
        className="qb-text-editor"
        aria-label="文本"
        spellCheck={false}
        placeholder={tool === "invoice" ? "粘贴 OCR 文本" : "粘贴或打开文本"}
        value={text}
        onChange={(e) => edit(e.target.value)}
      />
    </div>
  );

  return (
    <div className="qb-tool-page">
      <ToolPageHeader title={current.label} onBack={onBack}>
        <SegmentedChoice
          ariaLabel="文本工具"
          options={TOOLS}
          value={tool}
          onChange={(next) => setTool(next)}
        />
      </ToolPageHeader>
      <InspectorWorkspace
        title={current.label}
        open={inspectorOpen}
        onOpenChange={setInspectorOpen}
        main={main}
        inspector={
          <div className="qb-text-side">
            {tool === "invoice" ? invoiceSide : cleanSide}
            <p className="qb-text-status" role="status">
              {status ?? (tool === "clean" ? CLEAN_IDLE_STATUS : "")}
            </p>
          </div>
        }
      />
    </div>
  );
}
