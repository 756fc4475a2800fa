// The frame of the office pages: a header with the way back, the file list beside the inspector,
// and a footer that runs, follows and closes the page's task.
import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";

import {
  InspectorWorkspace,
  StatusSection,
  TaskDoneLink,
  TaskFailureSection,
  TaskProgressLine,
  useInspectorOpen,
  useInspectorShortcut,
  WorkspaceMainPane,
} from "../../kit/layout";
import { pageSeams } from "../../app/seams";
import { cancelTasksWithConfirm, type TaskRecord } from "../../tasks";
import type { ToolPageState } from "./page-state";
import "./office.css";

export interface FooterTexts {
  /** What the page holds while nothing runs. */
  idle: string;
  run: string;
  /** The run button while the task runs, where the page words it. */
  running?: string;
  done: string;
  canRun: boolean;
  onRun: () => void;
  /** After a done task: what it did, said beside the way to its output. */
  doneDetail: (task: TaskRecord) => string;
  doneLink?: string;
  /** Further buttons beside the one that clears the page after a done task. */
  doneActions?: ReactNode;
  failed: string;
}

export interface ToolFrameProps {
  toolId: string;
  label: string;
  hint?: string;
  panelTitle: string;
  state: ToolPageState;
  onBack: () => void;
  main: ReactNode;
  inspector: ReactNode;
  footer: FooterTexts;
  /** A header button that opens and closes the side bar. */
  sideBarToggle?: boolean;
}

export function ToolFrame({
  toolId,
  label,
  hint,
  panelTitle,
  state,
  onBack,
  main,
  inspector,
  footer,
  sideBarToggle,
}: ToolFrameProps) {
  const [open, setOpen] = useInspectorOpen(toolId);
  useInspectorShortcut(() => setOpen((o) => !o));
  return (
    <div className="qb-office-page" data-tool={toolId}>
      <header className="qb-office-page__header">
        <button type="button" className="qb-office-page__back" onClick={onBack} title="返回工作台">
          <ArrowLeft size={16} aria-hidden />
          返回
        </button>
        <h1 className="qb-office-page__title">{label}</h1>
        {hint ? <span className="qb-office-page__hint">{hint}</span> : null}
        {sideBarToggle ? (
          <button
            type="button"
            className="qb-office-page__side-toggle"
            onClick={() => setOpen((o) => !o)}
          >
            {open ? "收起侧栏" : "侧栏"}
          </button>
        ) : null}
      </header>
      {pageSeams.renderWorkflowBanner({
        toolId,
        hasInput: state.files.length > 0,
        taskDone: state.finished && state.task?.status === "done",
      })}
      <InspectorWorkspace
        title={panelTitle}
        open={open}
        onOpenChange={setOpen}
        className="qb-office-page__body"
        main={
          <WorkspaceMainPane task={state.task} className="qb-office-page__main">
            {main}
          </WorkspaceMainPane>
        }
        inspector={inspector}
      />
      <ToolFooter state={state} texts={footer} />
    </div>
  );
}

const CANCELED_TEXT = "已取消";

/** The inspector's word on the finished task: cancelled, failed, or what `done` shows. */
export function TaskOutcome({
  state,
  failedTitle,
  done,
}: {
  state: ToolPageState;
  failedTitle: string;
  done: (task: TaskRecord) => ReactNode;
}) {
  const { task, finished } = state;
  if (!task || !finished) return null;
  if (task.status === "canceled") return <StatusSection variant="neutral" title={CANCELED_TEXT} />;
  if (task.status === "failed") return <TaskFailureSection task={task} title={failedTitle} />;
  return <>{done(task)}</>;
}

function ToolFooter({ state, texts }: { state: ToolPageState; texts: FooterTexts }) {
  const { task, active, finished } = state;
  return (
    <footer className="qb-office-page__footer">
      {active ? (
        <>
          <TaskProgressLine task={task} className="qb-office-page__progress" />
          {texts.running ? (
            <button type="button" className="qb-office-page__run" disabled>
              {texts.running}
            </button>
          ) : null}
          <button
            type="button"
            className="qb-office-page__cancel"
            onClick={() => void cancelTasksWithConfirm(state.tasks.map((t) => t.id))}
          >
            取消
          </button>
        </>
      ) : finished && task ? (
        <>
          <div className="qb-office-page__status">
            {task.status === "done" ? (
              <TaskDoneLink
                task={task}
                detail={texts.doneDetail(task)}
                buttonText={texts.doneLink}
              />
            ) : task.status === "canceled" ? (
              CANCELED_TEXT
            ) : (
              texts.failed
            )}
          </div>
          {task.status === "done" ? texts.doneActions : null}
          <button type="button" className="qb-office-page__run" onClick={state.reset}>
            {texts.done}
          </button>
        </>
      ) : (
        <>
          <div className="qb-office-page__status">{texts.idle}</div>
          <button
            type="button"
            className="qb-office-page__run"
            disabled={!texts.canRun || state.queuing}
            onClick={texts.onRun}
          >
            {texts.run}
          </button>
        </>
      )}
    </footer>
  );
}
