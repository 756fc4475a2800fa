// OCR 识别: the language and the low-quality filter with its way back to the default.
import { Slider } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { defaultSettings } from "../../settings/defaults";
import { dialog } from "../../shell-api";
import { Card, Row, saveSetting } from "./parts";

const DEFAULT_CONFIDENCE = defaultSettings().ocr.minConfidence;
const DEFAULT_PERCENT = Math.round(DEFAULT_CONFIDENCE * 100);

const LANGUAGES = [
  { value: "zh", label: "中文" },
  { value: "en", label: "英文", disabled: true },
  { value: "auto", label: "自动", disabled: true },
];

const isDefault = (v: number) => Math.abs(v - DEFAULT_CONFIDENCE) < 1e-9;

async function restoreDefault(current: number): Promise<void> {
  if (isDefault(current)) {
    await dialog
      .message(`当前已是默认过滤强度（${DEFAULT_PERCENT}%）。`, { title: "OCR 设置", kind: "info" })
      .catch(() => {});
    return;
  }
  const ok = await dialog
    .ask(
      `将把「过滤低质量文字」恢复为默认 ${DEFAULT_PERCENT}%。\n若此前误调高导致漏字，恢复后请重新识别。`,
      { title: "恢复 OCR 默认", kind: "warning", okLabel: "确认恢复", cancelLabel: "取消" },
    )
    .catch(() => false);
  if (ok) await saveSetting("ocr.minConfidence", DEFAULT_CONFIDENCE);
}

export function OcrSection({ minConfidence }: { minConfidence: number }) {
  return (
    <Card title="OCR 识别">
      <Row label="识别语言">
        <SegmentedChoice
          ariaLabel="识别语言"
          options={LANGUAGES}
          value="zh"
          onChange={(v) => void saveSetting("ocr.language", v)}
        />
      </Row>
      <Row label="过滤低质量文字" hint={`越高越严，可能漏字；默认 ${DEFAULT_PERCENT}% 就好`}>
        <span className="qb-set-slider">
          <Slider
            ariaLabel="过滤低质量文字"
            value={minConfidence}
            min={0}
            max={1}
            step={0.05}
            showValue
            onChange={(v) => void saveSetting("ocr.minConfidence", v)}
          />
          <button
            type="button"
            className="qb-set-button"
            onClick={() => void restoreDefault(minConfidence)}
          >
            {isDefault(minConfidence)
              ? `已为默认（${DEFAULT_PERCENT}%）`
              : `恢复默认（${DEFAULT_PERCENT}%）`}
          </button>
        </span>
      </Row>
    </Card>
  );
}
