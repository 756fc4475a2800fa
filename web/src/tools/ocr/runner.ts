// The runner of `image.ocr`: recognise the task's images, save every result in one text file.
import type { TaskRunner } from "../../tasks/queue";
import { cancellable } from "../../tasks/runner-steps";
import type { OcrSettings } from "./client";

export function createOcrRunner(ocrSettings: () => OcrSettings): TaskRunner {
  return cancellable(async (ctx, step) => {
    step(8, "准备 OCR…");
    const settings = ocrSettings();
    step(12, "连接 OCR 引擎…");
    const { recognizeImages } = await import("./client");
    const results = await recognizeImages(ctx.task.inputs, {
      ...settings,
      progressId: ctx.task.id,
      // The native batch runs to its end; a cancelled task stops showing its progress.
      onProgress: (percent, message) => {
        if (!ctx.isCanceled()) ctx.onProgress(percent, message);
      },
    });
    step(90, "正在保存结果…");
    const [{ ocrResultText }, { saveText }] = await Promise.all([
      import("./result-text"),
      import("../../files"),
    ]);
    const output = String(ctx.task.params.outputPath ?? "");
    await saveText(output, ocrResultText(results));
    return { output };
  });
}
