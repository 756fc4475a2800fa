// Format conversion to PNG, JPG or WebP; files already in the target format are skipped.

import { PathPicker, Slider } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { InspectorActionButton, InspectorBlock, WorkspaceMainPane } from "../../kit/layout";
import type { FileItem } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import {
  alreadyTarget,
  formatEstimateView,
  formatFileEstimate,
  type TargetFormat,
} from "./estimate";
import { clampQuality, QUALITY_MAX, QUALITY_MIN } from "./levels";
import { useImageCompressFileMetrics } from "./metrics";
import { useImagePage } from "./page-state";
import { formatSummary } from "./summary";
import {
  BigFileNotice,
  FinishedInspector,
  ImageFileList,
  ImagePageFrame,
  SettingsInspector,
} from "./ImagePageFrame";

interface FormatParams {
  outputDir: string;
  targetFormat: TargetFormat;
  quality: number;
}

const INITIAL: FormatParams = { outputDir: "", targetFormat: "jpg", quality: 90 };

export const FORMAT_OPTIONS: readonly { value: TargetFormat; label: string; hint: string }[] = [
  { value: "png", label: "PNG", hint: "无损，适合带透明" },
  { value: "jpg", label: "JPG", hint: "体积小，适合照片" },
  { value: "webp", label: "WebP", hint: "更小，兼容稍挑" },
];

const FORMAT_NOTE: Record<TargetFormat, string> = {
  png: "PNG 无损 · 同格式会跳过",
  jpg: "透明会铺白底 · 同格式会跳过",
  webp: "同格式会跳过",
};

const ALTERNATIVES: Record<TargetFormat, string> = {
  jpg: "PNG 或 WebP",
  png: "JPG 或 WebP",
  webp: "PNG 或 JPG",
};

const labelOf = (f: TargetFormat) => FORMAT_OPTIONS.find((o) => o.value === f)?.label ?? f;

function restoreFormatSettings(p: Record<string, unknown>): Partial<FormatParams> {
  const out: Partial<FormatParams> = {};
  if (typeof p.outputDir === "string") out.outputDir = p.outputDir;
  if (p.targetFormat === "png" || p.targetFormat === "jpg" || p.targetFormat === "webp")
    out.targetFormat = p.targetFormat;
  if (typeof p.quality === "number" && Number.isFinite(p.quality)) out.quality = p.quality;
  return out;
}

/** The footer line under the run button. */
export function formatFooter(
  exts: readonly string[],
  target: TargetFormat,
  outputDir: string,
): string {
  if (!outputDir) return "先选个文件夹放结果";
  const label = labelOf(target);
  if (exts.length > 0 && exts.every((e) => alreadyTarget(e, target)))
    return exts.length === 1
      ? `这张已经是 ${label}，改成 ${ALTERNATIVES[target]} 再转`
      : `这批都已是 ${label}，改成 ${ALTERNATIVES[target]} 再转`;
  return `共 ${exts.length} 张 · ${outputDir} · 转成 ${label}`;
}

export function ImageFormatPage({ onBack }: { onBack: () => void }) {
  const emptyHint = useToolEmptyHint("image-format");
  const page = useImagePage<FormatParams>({
    toolId: "image-format",
    kind: "image.format",
    label: "换格式",
    initial: INITIAL,
    restore: restoreFormatSettings,
    onBack,
  });
  const { files, params, patch, task } = page;
  const metrics = useImageCompressFileMetrics(files);
  const quality = clampQuality(params.quality);
  const exts = files.map((f) => f.ext);
  const estimate = formatEstimateView(
    {
      fileCount: files.length,
      list: metrics.list,
      exts,
      loading: metrics.bulkLoading,
      ready: metrics.ready,
    },
    params.targetFormat,
    quality,
  );
  const toConvert = exts.filter((e) => !alreadyTarget(e, params.targetFormat)).length;
  const done = task?.status === "done" ? task : undefined;

  const hoverEstimate = (item: FileItem) => {
    if (alreadyTarget(item.ext, params.targetFormat)) return undefined;
    const e = formatFileEstimate(metrics.byPath.get(item.path), params.targetFormat, quality);
    return e ? { bytes: Math.round((e.min + e.max) / 2) } : undefined;
  };

  const main = (
    <WorkspaceMainPane task={task} itemCount={files.length}>
      <ImageFileList page={page} metrics={metrics} estimate={hoverEstimate} emptyHint={emptyHint} />
      <BigFileNotice shown={page.bigNotice} />
    </WorkspaceMainPane>
  );

  const settingsPane = (
    <>
      <InspectorBlock title="转成">
        <SegmentedChoice
          ariaLabel="目标格式"
          options={FORMAT_OPTIONS.map((o) => ({ value: o.value, label: o.label, title: o.hint }))}
          value={params.targetFormat}
          onChange={(v) => patch({ targetFormat: v })}
        />
        <p className="qb-image-page__desc">{FORMAT_NOTE[params.targetFormat]}</p>
        {params.targetFormat !== "png" ? (
          <div className="qb-image-page__slider">
            <span>质量 {quality}</span>
            <Slider
              value={quality}
              min={QUALITY_MIN}
              max={QUALITY_MAX}
              step={1}
              format={(v) => String(Math.round(v))}
              ariaLabel="质量"
              onChange={(v) => patch({ quality: clampQuality(v) })}
            />
          </div>
        ) : null}
      </InspectorBlock>
      <InspectorBlock title="预计体积">
        {estimate.text ? <p className="qb-image-page__estimate">{estimate.text}</p> : null}
        {estimate.hint ? <p className="qb-image-page__desc">{estimate.hint}</p> : null}
      </InspectorBlock>
      <InspectorBlock title="存到">
        <PathPicker value={params.outputDir} onPick={() => void page.pickFolder()} />
        <p className="qb-image-page__desc">
          {page.follow.hintLabel(files.length)} · 原名+后缀，原图不动
        </p>
      </InspectorBlock>
      <InspectorActionButton
        variant="primary"
        className="qb-image-page__run"
        label="开始转换"
        disabled={toConvert === 0 || !params.outputDir || page.busy}
        onClick={() => void page.run()}
      />
      {files.length > 0 ? (
        <p className="qb-image-page__desc">
          {formatFooter(exts, params.targetFormat, params.outputDir)}
        </p>
      ) : null}
    </>
  );

  const summary = done ? formatSummary(done) : undefined;
  return (
    <ImagePageFrame
      toolId="image-format"
      title="换格式"
      inspectorTitle="转换设置"
      onBack={onBack}
      hasInput={files.length > 0}
      taskDone={!!done}
      main={main}
      inspector={
        done && summary ? (
          <FinishedInspector
            task={done}
            title="格式换好了"
            summary={summary.line}
            details={
              <>
                {summary.notes.map((n) => (
                  <p key={n} className="qb-image-page__desc">
                    {n}
                  </p>
                ))}
                {summary.failures ? (
                  <p className="qb-image-page__warn">{summary.failures}</p>
                ) : null}
              </>
            }
            againLabel="再转一批"
            onAgain={page.clear}
          />
        ) : (
          <SettingsInspector task={task} failedTitle="转换失败">
            {settingsPane}
          </SettingsInspector>
        )
      }
    />
  );
}
