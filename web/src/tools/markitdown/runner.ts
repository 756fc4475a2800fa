// "doc.toMarkdown": the files converted one after another by the converter extension.
import { joinPath, stem } from "../../output/paths";
import type { TaskRecord } from "../../tasks";
import type { TaskRunner } from "../../tasks/queue";

export const NO_FOLDER = "先选个文件夹放 Markdown 吧";
export const NO_INPUTS = "还没选文档";

/** The Markdown file of `input` in `outputDir`: its name without the last extension, then ".md". */
export const markdownPathFor = (outputDir: string, input: string): string =>
  joinPath(outputDir, `${stem(input)}.md`);

export type Convert = (inputPath: string, outputPath: string) => Promise<{ outputPath: string }>;

export function createMarkitdownRunner(convert: Convert): TaskRunner {
  return async (ctx) => {
    const outputDir =
      typeof ctx.task.params.outputDir === "string" ? ctx.task.params.outputDir : "";
    if (!outputDir.trim()) throw new Error(NO_FOLDER);
    const inputs = ctx.task.inputs;
    if (inputs.length === 0) throw new Error(NO_INPUTS);
    const written: string[] = [];
    const n = inputs.length;
    for (let i = 1; i <= n; i++) {
      if (ctx.isCanceled()) return {};
      ctx.onProgress(Math.round(((i - 1) / n) * 90) + 5, `转换 (${i}/${n})…`);
      const answer = await convert(inputs[i - 1], markdownPathFor(outputDir, inputs[i - 1]));
      written.push(answer.outputPath);
    }
    ctx.onProgress(98, "正在收尾…");
    return {
      output: written.length === 1 ? written[0] : outputDir,
      paramsPatch: { markitdownCount: written.length, markitdownOutputs: written },
    };
  };
}

/** The Markdown files of a finished task: its listed outputs, else its output. */
export function markdownOutputs(task: TaskRecord): string[] {
  const isMd = (p: unknown): p is string =>
    typeof p === "string" && p.toLowerCase().endsWith(".md");
  const listed = task.params.markitdownOutputs;
  const outputs = Array.isArray(listed) ? listed.filter(isMd) : [];
  if (outputs.length > 0) return outputs;
  return isMd(task.output) ? [task.output] : [];
}
