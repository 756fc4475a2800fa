// "最近完成": the newest finished tasks, each redone with the same settings by a click.
import { kindIcon } from "../../kit/layout/kind-icons";
import { baseName } from "../../output/paths";
import { type TaskQueue, type TaskRecord, taskKindLabel } from "../../tasks";
import { titleDetail } from "../tasks-view/task-list";
import { useTaskListShape } from "../tasks-view/use-tasks";
import { relativeTime } from "../time-texts";

const SHOWN = 3;

export function newestDone(tasks: readonly TaskRecord[], count = SHOWN): TaskRecord[] {
  return tasks
    .filter((t) => t.status === "done")
    .sort((a, b) => (b.finishedAt ?? b.createdAt) - (a.finishedAt ?? a.createdAt))
    .slice(0, count);
}

export function RecentDone({
  queue,
  onRedo,
  onShowAll,
}: {
  queue: TaskQueue;
  onRedo: (task: TaskRecord) => void;
  onShowAll: () => void;
}) {
  const done = newestDone(useTaskListShape(queue));
  if (done.length === 0) return null;
  return (
    <section className="qb-home-section">
      <div className="qb-home-section-head">
        <h2 className="qb-home-section-title">最近完成</h2>
        <button type="button" className="qb-home-link" onClick={onShowAll}>
          查看全部
        </button>
      </div>
      <div className="qb-recent-done">
        {done.map((t) => {
          const Icon = kindIcon(t.kind);
          return (
            <button
              key={t.id}
              type="button"
              className="qb-recent-done-card"
              title={`${t.title}\n点击用相同设置重做`}
              onClick={() => onRedo(t)}
            >
              <span className="qb-recent-done-top">
                <Icon size={16} aria-hidden="true" />
                <span className="qb-recent-done-time">
                  {relativeTime(t.finishedAt ?? t.createdAt)}
                </span>
              </span>
              <span className="qb-recent-done-head">{taskKindLabel(t)}</span>
              <span className="qb-recent-done-detail">{titleDetail(t)}</span>
              {t.output && <span className="qb-recent-done-output">{baseName(t.output)}</span>}
            </button>
          );
        })}
      </div>
    </section>
  );
}
