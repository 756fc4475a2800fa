// The inspector's settings of each tab.
import { Eye, EyeOff } from "lucide-react";
import { type ReactNode, useState } from "react";

import { SegmentedChoice } from "../../../kit/dialog";
import { InspectorBlock, StatusSection } from "../../../kit/layout";
import { compressSuffix, watermarkSuffix } from "../../../output";
import { ORGANIZE_SUFFIX, ROTATE_SUFFIX } from "../../../output/predict";
import { useSettings } from "../../../settings/use-settings";
import { PDF_IMAGE_SCALES } from "../pdf-to-images";
import {
  compressEstimate,
  estimateLine,
  inRangeMode,
  largeFileNotice,
  NO_ESTIMATE_TEXT,
  type PageNumberStyle,
  type PdfParams,
} from "./logic";
import type { PdfPageState } from "./use-pdf-page";
import { WatermarkSettings } from "./WatermarkSettings";

const Note = ({ children }: { children: ReactNode }) => <p className="qb-pdf-note">{children}</p>;

function suffixLine(n: number, suffix: string): string {
  return n > 0 ? `将输出 ${n} 份，原名 + ${suffix}` : `添加文件后，将按原名 + ${suffix} 输出`;
}

function CompressLevelBlock({ page }: { page: PdfPageState }) {
  const { files, params, patch, tab } = page;
  const one = files.length === 1 ? files[0] : undefined;
  const several = files.length > 1 && tab === "compress";
  const strong = params.compressLevel === "strong" && !several;
  const known = one && typeof one.pageCount === "number";
  const heavy = known ? compressEstimate(one.size, one.pageCount!, "standard").imageHeavy : false;
  return (
    <InspectorBlock title={tab === "bundle" ? "压缩" : "压缩档位"}>
      {strong ? (
        <>
          <strong className="qb-pdf-level">扫描件优化</strong>
          <Note>适合扫描件；纯文字 PDF 别用</Note>
          <p className="qb-pdf-warn">
            将逐页栅格化并重建 PDF，文字清晰度可能下降，请勿用于纯文字文档。
          </p>
          <button
            type="button"
            className="qb-control-button"
            onClick={() => patch({ compressLevel: "standard" })}
          >
            改回标准档
          </button>
        </>
      ) : (
        <>
          <strong className="qb-pdf-level">标准档</strong>
          <Note>标准优化体积：清理文档结构，页面内容不变</Note>
        </>
      )}
      {several ? <Note>批量用标准档；扫描件优化请单份添加</Note> : null}
      {one ? (
        known ? (
          <>
            <p className="qb-pdf-estimate">
              {estimateLine(one.size, one.pageCount!, strong ? "strong" : "standard")}
            </p>
            <Note>
              {compressEstimate(one.size, one.pageCount!, strong ? "strong" : "standard").note}
            </Note>
          </>
        ) : (
          <Note>{NO_ESTIMATE_TEXT}</Note>
        )
      ) : files.length === 0 ? (
        <Note>{NO_ESTIMATE_TEXT}</Note>
      ) : null}
      {one && heavy && !strong ? (
        <div className="qb-pdf-offer">
          <strong>看起来像扫描件</strong>
          <span>开扫描件优化，通常能压得更小。</span>
          <button
            type="button"
            className="qb-control-button"
            onClick={() => patch({ compressLevel: "strong" })}
          >
            启用扫描件优化
          </button>
        </div>
      ) : null}
    </InspectorBlock>
  );
}

function NameField({ page }: { page: PdfPageState }) {
  return (
    <InspectorBlock title="文件名">
      <input
        className="qb-pdf-input"
        aria-label="文件名"
        placeholder="output.pdf"
        value={page.params.outputName}
        onChange={(e) => {
          page.named.markUserEdited();
          page.patch({ outputName: e.target.value });
        }}
      />
    </InspectorBlock>
  );
}

function PasswordField({
  params,
  patch,
}: {
  params: PdfParams;
  patch: (p: Partial<PdfParams>) => void;
}) {
  const [shown, setShown] = useState(false);
  return (
    <div className="qb-pdf-row">
      <input
        className="qb-pdf-input"
        aria-label="输出密码"
        type={shown ? "text" : "password"}
        autoComplete="new-password"
        placeholder="输入 PDF 打开密码…"
        value={params.bundlePassword}
        onChange={(e) => patch({ bundlePassword: e.target.value })}
      />
      {params.bundlePassword ? (
        <button
          type="button"
          className="qb-control-button"
          title={shown ? "隐藏密码" : "显示密码"}
          aria-label={shown ? "隐藏密码" : "显示密码"}
          onClick={() => setShown((v) => !v)}
        >
          {shown ? <EyeOff size={14} aria-hidden /> : <Eye size={14} aria-hidden />}
        </button>
      ) : null}
    </div>
  );
}

const PAGE_NUMBER_STYLES: { value: PageNumberStyle; label: string }[] = [
  { value: "bottom-center", label: "底部居中" },
  { value: "bottom-right", label: "底部右侧" },
  { value: "top-right", label: "顶部右侧" },
];

export function TabSettings({ page, rangeBlock }: { page: PdfPageState; rangeBlock: ReactNode }) {
  const { tab, files, params, patch } = page;
  const names = useSettings().output;
  const n = files.length;
  switch (tab) {
    case "merge":
      return <NameField page={page} />;
    case "img2pdf":
      return (
        <>
          <NameField page={page} />
          <InspectorBlock title="页面尺寸">
            <SegmentedChoice
              ariaLabel="页面尺寸"
              options={[
                { value: "fit", label: "原始尺寸" },
                { value: "a4", label: "A4 适配" },
              ]}
              value={params.pageSize}
              onChange={(v) => patch({ pageSize: v })}
            />
          </InspectorBlock>
        </>
      );
    case "compress":
      return (
        <>
          <CompressLevelBlock page={page} />
          <Note>{suffixLine(n, compressSuffix(names))}</Note>
        </>
      );
    case "pdf2img": {
      const notice = largeFileNotice(files);
      return (
        <>
          <InspectorBlock title="图片格式">
            <SegmentedChoice
              ariaLabel="图片格式"
              options={[
                { value: "png", label: "PNG" },
                { value: "jpeg", label: "JPG" },
              ]}
              value={params.imageFormat}
              onChange={(v) => patch({ imageFormat: v })}
            />
          </InspectorBlock>
          <InspectorBlock title="清晰度">
            <SegmentedChoice
              ariaLabel="清晰度"
              options={PDF_IMAGE_SCALES.map((s) => ({ value: String(s.value), label: s.label }))}
              value={String(params.imageScale)}
              onChange={(v) => patch({ imageScale: Number(v) })}
            />
          </InspectorBlock>
          {rangeBlock}
          {notice.length > 0 ? (
            <StatusSection variant="neutral" title="大文件提示">
              {notice.map((line) => (
                <Note key={line}>{line}</Note>
              ))}
            </StatusSection>
          ) : null}
          <Note>输出到所选目录，每页一张 PNG / JPG</Note>
        </>
      );
    }
    case "extract":
      return (
        <>
          {rangeBlock}
          <Note>
            {n > 0 ? `将输出 ${n} 份 TXT，与 PDF 同名` : "添加文件后，将输出与 PDF 同名的 TXT"}
          </Note>
        </>
      );
    case "split":
      return (
        <>
          {rangeBlock}
          <Note>输出到所选目录，按拆分规则生成多份 PDF</Note>
        </>
      );
    case "rotate":
      return (
        <>
          <InspectorBlock title="旋转角度（顺时针）">
            <SegmentedChoice
              ariaLabel="旋转角度（顺时针）"
              options={[
                { value: "90", label: "90°" },
                { value: "180", label: "180°" },
                { value: "270", label: "270°" },
              ]}
              value={String(params.rotateBy)}
              onChange={(v) => patch({ rotateBy: Number(v) as 90 | 180 | 270 })}
            />
          </InspectorBlock>
          {n === 1 ? (
            <>
              {rangeBlock}
              <Note>
                {inRangeMode(tab, params)
                  ? "仅旋转列表中的页码；预览中范围内的页会显示旋转后朝向"
                  : "左侧大预览随角度实时显示朝向；底栏缩略图可翻页核对"}
              </Note>
            </>
          ) : (
            <Note>批量将每份 PDF 的全部页面旋转；指定页码请单份添加</Note>
          )}
          <Note>原名 + {ROTATE_SUFFIX}</Note>
        </>
      );
    case "organize":
      return (
        <Note>
          {n > 0
            ? `将按当前 ${params.pageOrder.length} 页顺序导出，原名 + ${ORGANIZE_SUFFIX}`
            : `添加一份 PDF 后，将按页序导出为 原名 + ${ORGANIZE_SUFFIX}`}
        </Note>
      );
    case "watermark":
      return (
        <>
          <WatermarkSettings
            params={params}
            patch={patch}
            rangeMode={inRangeMode(tab, params)}
            rangeBlock={rangeBlock}
          />
          <InspectorBlock title="输出方式">
            <SegmentedChoice
              ariaLabel="输出方式"
              options={[
                { value: "suffix", label: "加后缀" },
                { value: "replace", label: "覆盖原文件" },
              ]}
              value={params.watermarkOutputMode}
              onChange={(v) => patch({ watermarkOutputMode: v })}
            />
            <Note>
              {params.watermarkOutputMode === "replace"
                ? "将直接覆盖原 PDF，提交前需二次确认"
                : suffixLine(n, watermarkSuffix(undefined, names))}
            </Note>
          </InspectorBlock>
        </>
      );
    case "bundle":
      return (
        <>
          <CompressLevelBlock page={page} />
          <InspectorBlock title="页码">
            <label className="qb-pdf-check">
              <input
                type="checkbox"
                checked={params.bundlePageNumbers}
                onChange={(e) => patch({ bundlePageNumbers: e.target.checked })}
              />
              添加页码
            </label>
            {params.bundlePageNumbers ? (
              <>
                <span className="qb-pdf-label">位置</span>
                <SegmentedChoice
                  ariaLabel="位置"
                  options={PAGE_NUMBER_STYLES}
                  value={params.bundlePageNumberStyle}
                  onChange={(v) => patch({ bundlePageNumberStyle: v })}
                />
              </>
            ) : null}
          </InspectorBlock>
          <InspectorBlock title="加密">
            <span className="qb-pdf-label">输出密码</span>
            <PasswordField params={params} patch={patch} />
          </InspectorBlock>
        </>
      );
    default:
      return null;
  }
}
