// Measures the task queue against its targets: at most 10 progress writes per task per second,
// and the history (500 of 20,000 stored tasks) loaded in under 150 ms.
import { performance } from "node:perf_hooks";

import { insertTasks, type TaskRecord } from "../../web/src/db/tasks";
import { TaskQueue } from "../../web/src/tasks/queue";
import {
  probedDatabase,
  probedQueue,
  waitFor,
} from "../../web/src/test-support/queue-host";
import { startShellHost } from "../../web/src/test-support/shell-host";

const seconds = Number(process.env.QB_BENCH_SECONDS ?? 10);
const host = await startShellHost();
try {
  // 1. Enqueue 1,000 tasks in one call.
  const { queue, probe } = await probedQueue(host);
  let t0 = performance.now();
  await queue.enqueueMany(
    Array.from({ length: 1000 }, (_, i) => ({
      kind: "file.rename",
      title: `t${i}`,
      inputs: [`/in/${i}`],
    })),
  );
  console.log(`enqueue 1000 tasks: ${(performance.now() - t0).toFixed(0)} ms`);
  // They wait behind the reporting tasks below, which come first by priority.
  queue.registerRunner("file.rename", () => new Promise(() => {}));

  // 2. Four running tasks, each reporting progress 500 times a second.
  let stop = false;
  queue.registerRunner("image.compress", async ({ onProgress }) => {
    let n = 0;
    while (!stop) {
      onProgress((n++ / 50) % 100, `第 ${n} 步 (${n}/${n + 1})`);
      await new Promise((r) => setTimeout(r, 2));
    }
    return {};
  });
  queue.setConcurrency(4);
  const before = probe.count(/^UPDATE tasks SET progress/);
  const ids = (
    await queue.enqueueMany(
      Array.from({ length: 4 }, (_, i) => ({
        kind: "image.compress",
        title: `p${i}`,
        inputs: [],
        priority: 9,
      })),
    )
  ).ids;
  await queue.init();
  await waitFor(
    () => ids.every((id) => queue.getTask(id)?.status === "running"),
    "four running",
  );
  const elu0 = performance.eventLoopUtilization();
  t0 = performance.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const elapsed = (performance.now() - t0) / 1000;
  const elu = performance.eventLoopUtilization(elu0);
  const writes = probe.count(/^UPDATE tasks SET progress/) - before;
  stop = true;
  await waitFor(
    () => ids.every((id) => queue.getTask(id)?.status === "done"),
    "four done",
  );
  const perTask = writes / 4 / elapsed;
  console.log(
    `progress writes: ${perTask.toFixed(1)} per task per second (target at most 10, ratio ${(perTask / 10).toFixed(2)})`,
  );
  console.log(
    `main thread busy: ${(elu.utilization * 100).toFixed(1)} % while 4 tasks report 500 times a second`,
  );

  // 3. History load: the newest 500 of 20,000 stored tasks.
  const rows: TaskRecord[] = Array.from({ length: 20000 }, (_, i) => ({
    id: `h${i}`,
    kind: "pdf.merge",
    title: `历史 ${i}`,
    inputs: [`/docs/${i}.pdf`, `/docs/${i}-b.pdf`],
    output: `/out/${i}.pdf`,
    params: { outputDir: "/out", level: i % 3 },
    status: "done",
    progress: 100,
    priority: 0,
    createdAt: 1_000_000 + i,
    finishedAt: 1_000_500 + i,
  }));
  const { db: fresh } = await probedDatabase(host);
  await insertTasks(fresh, rows);
  const times: number[] = [];
  for (let i = 0; i < 5; i++) {
    const history = new TaskQueue({ database: async () => fresh });
    t0 = performance.now();
    await history.init();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const median = times[2];
  console.log(
    `history load (500 of 20000 tasks): ${median.toFixed(0)} ms median of 5 (target under 150, ratio ${(median / 150).toFixed(2)})`,
  );
} catch (e) {
  console.error("task queue benchmark failed:", e);
  process.exitCode = 1;
} finally {
  await host.stop();
  process.exit();
}
