// Image compression: a level or the quality slider, or one image to a target size, with a size
// estimate before anything runs.
import { FileText, LayoutTemplate, ScanText, Tags } from "lucide-react";
import { useState } from "react";

import { type ImageCompressHandoff, pageSeams, type WorkflowHandoffAction } from "../../app/seams";
import { PathPicker, Slider } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { InspectorActionButton, InspectorBlock, WorkspaceMainPane } from "../../kit/layout";
import { type FileItem, formatSize } from "../../kit/uploader";
import { useToolEmptyHint } from "../../onboarding/use-tool-empty-hint";
import { outputNameSettings } from "../../output";
import { restoreImageCompressSettings } from "../../tasks";
import { ImageCleanupCompare } from "./compare/ImageCleanupCompare";
import { compressEstimateView, compressFileEstimate } from "./estimate";
import {
  chooseLevel,
  COMPRESS_LEVELS,
  type CompressLevel,
  levelQuality,
  moveQualitySlider,
  proposedTargetBytes,
  QUALITY_MAX,
  QUALITY_MIN,
  TARGET_MIN_KB,
  targetBytesFromKb,
  targetKb,
} from "./levels";
import { useImageCompressFileMetrics } from "./metrics";
import { useImagePage } from "./page-state";
import { compressedPaths, compressHandoff, compressSummary } from "./summary";
import {
  BigFileNotice,
  FinishedInspector,
  ImageFileList,
  ImagePageFrame,
  SettingsInspector,
} from "./ImagePageFrame";

export const COMPRESS_COMPARE_HINT = "拖这条线对照：左原图 · 右压缩后";

interface CompressParams {
  outputDir: string;
  compressLevel: CompressLevel;
  jpegQuality: number;
  targetBytes: number | null;
  forceWebp: boolean;
}

const INITIAL: CompressParams = {
  outputDir: "",
  compressLevel: "standard",
  jpegQuality: 85,
  targetBytes: null,
  forceWebp: false,
};

export interface ImageCompressPageProps {
  onBack: () => void;
  onHandoff: (handoff: ImageCompressHandoff) => void;
}

// What a finished compression offers when no workflow says otherwise.
const OWN_HANDOFFS: WorkflowHandoffAction[] = [
  { target: "image-to-pdf", label: "转 PDF", fromWorkflow: false },
  { target: "file-rename", label: "批量重命名", fromWorkflow: false },
];

const HANDOFF_ICONS: Record<string, typeof FileText> = {
  "image-ocr": ScanText,
  "doc-layout": LayoutTemplate,
  "file-rename": Tags,
};

export function ImageCompressPage({ onBack, onHandoff }: ImageCompressPageProps) {
  // A workflow's level and next steps hold for the visit it opened.
  const [setup] = useState(() => pageSeams.workflowPageSetup("image-compress"));
  const emptyHint = useToolEmptyHint("image-compress");
  const page = useImagePage<CompressParams>({
    toolId: "image-compress",
    kind: "image.compress",
    label: "图片压缩",
    initial: setup?.compressLevel ? { ...INITIAL, ...chooseLevel(setup.compressLevel) } : INITIAL,
    restore: (p) => restoreImageCompressSettings(p) as Partial<CompressParams>,
    onBack,
  });
  const { files, params, patch, task } = page;
  const metrics = useImageCompressFileMetrics(files);
  const quality = levelQuality(params.compressLevel, params.jpegQuality);
  const estimate = compressEstimateView(
    {
      fileCount: files.length,
      list: metrics.list,
      loading: metrics.bulkLoading,
      ready: metrics.ready,
    },
    params.compressLevel,
    quality,
  );
  const single = files.length === 1;
  // The size box is only for one image; with more the stored size is not sent.
  const targetOn = single && params.targetBytes !== null;
  const done = task?.status === "done" ? task : undefined;

  const hoverEstimate = (item: FileItem) => {
    const e = compressFileEstimate(metrics.byPath.get(item.path), params.compressLevel, quality);
    return e ? { bytes: Math.round(e.bytes) } : undefined;
  };

  const main = (
    <WorkspaceMainPane task={task} itemCount={files.length}>
      {done && done.inputs.length === 1 && compressedPaths(done, outputNameSettings())[0] ? (
        <ImageCleanupCompare
          beforePath={done.inputs[0]}
          afterPath={compressedPaths(done, outputNameSettings())[0]}
          fileName={files[0]?.name}
          hint={COMPRESS_COMPARE_HINT}
        />
      ) : (
        <ImageFileList
          page={page}
          metrics={metrics}
          estimate={hoverEstimate}
          emptyHint={emptyHint}
        />
      )}
      <BigFileNotice shown={page.bigNotice} />
    </WorkspaceMainPane>
  );

  const settingsPane = (
    <>
      <InspectorBlock title="压缩档位">
        <SegmentedChoice
          ariaLabel="压缩档位"
          options={COMPRESS_LEVELS.map((l) => ({
            value: l.id,
            label: l.label,
            title: l.description,
          }))}
          value={params.compressLevel === "custom" ? "" : params.compressLevel}
          onChange={(id) => patch(chooseLevel(id as "standard" | "strong"))}
        />
        <p className="qb-image-page__desc">
          {COMPRESS_LEVELS.find((l) => l.id === params.compressLevel)?.description ??
            "自定义清晰度"}
        </p>
        <div className="qb-image-page__slider">
          <span>清晰度</span>
          <Slider
            value={quality}
            min={QUALITY_MIN}
            max={QUALITY_MAX}
            step={1}
            format={(v) => String(Math.round(v))}
            showValue
            ariaLabel="清晰度"
            onChange={(v) => patch(moveQualitySlider(v))}
          />
        </div>
        {params.compressLevel === "strong" ? (
          <p className="qb-image-page__warn">PNG 转 JPG 后透明会变白</p>
        ) : null}
      </InspectorBlock>
      <InspectorBlock title="进阶">
        <label className="qb-image-page__check">
          <input
            type="checkbox"
            checked={params.forceWebp}
            onChange={(e) => patch({ forceWebp: e.target.checked })}
          />
          转成 WebP
        </label>
        <label className="qb-image-page__check" data-disabled={!single || undefined}>
          <input
            type="checkbox"
            checked={targetOn}
            disabled={!single}
            onChange={(e) =>
              patch({ targetBytes: e.target.checked ? proposedTargetBytes(files[0]?.size) : null })
            }
          />
          压到指定大小
        </label>
        {!single ? <p className="qb-image-page__desc">一次只压一张时才能用</p> : null}
        {targetOn ? (
          <TargetField bytes={params.targetBytes ?? 0} onBytes={(b) => patch({ targetBytes: b })} />
        ) : null}
      </InspectorBlock>
      <InspectorBlock title="预计体积">
        {estimate.text ? <p className="qb-image-page__estimate">{estimate.text}</p> : null}
        {estimate.hint ? <p className="qb-image-page__desc">{estimate.hint}</p> : null}
      </InspectorBlock>
      <InspectorBlock title="存到">
        <PathPicker value={params.outputDir} onPick={() => void page.pickFolder()} />
        <p className="qb-image-page__desc">{page.follow.hintLabel(files.length)}</p>
      </InspectorBlock>
      <InspectorActionButton
        variant="primary"
        className="qb-image-page__run"
        label="开始压缩"
        disabled={files.length === 0 || !params.outputDir || page.busy}
        onClick={() => void page.run()}
      />
    </>
  );

  const names = outputNameSettings();
  const handoffs = setup?.handoffs ?? OWN_HANDOFFS;
  return (
    <ImagePageFrame
      toolId="image-compress"
      title="图片压缩"
      inspectorTitle="压缩设置"
      onBack={onBack}
      hasInput={files.length > 0}
      taskDone={!!done}
      headerExtra={
        files.length > 0 ? (
          <span className="qb-image-page__count">
            共 {files.length} 张 · {formatSize(files.reduce((s, f) => s + f.size, 0))}
          </span>
        ) : null
      }
      main={main}
      inspector={
        done ? (
          <FinishedInspector
            task={done}
            title="压缩完成"
            summary={compressSummary(done)}
            againLabel="再压缩一批"
            onAgain={page.clear}
            primaryId={handoffs.find((a) => a.fromWorkflow)?.target}
            extra={handoffs.map((a) => ({
              id: a.target,
              label: a.label,
              icon: HANDOFF_ICONS[a.target] ?? FileText,
              onClick: () => onHandoff(compressHandoff(a.target, done, names, a.fromWorkflow)),
            }))}
          />
        ) : (
          <SettingsInspector task={task} failedTitle="压缩失败">
            {settingsPane}
          </SettingsInspector>
        )
      }
    />
  );
}

/** Kilobytes in steps of 50; a value under 50 or not a number is not taken. */
function TargetField({ bytes, onBytes }: { bytes: number; onBytes: (bytes: number) => void }) {
  const [text, setText] = useState(String(targetKb(bytes)));
  return (
    <label className="qb-image-page__field">
      目标大小（KB）
      <input
        type="number"
        min={TARGET_MIN_KB}
        step={50}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const b = targetBytesFromKb(Number(e.target.value));
          if (b !== undefined) onBytes(b);
        }}
        onBlur={() => setText(String(targetKb(bytes)))}
      />
    </label>
  );
}
