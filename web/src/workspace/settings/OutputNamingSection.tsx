// 输出与命名: the default folder, the name templates and suffixes with their previews.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { Input, PathPicker } from "../../kit/controls";
import { displayPath } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { compressSuffix, datedOutputName, formatSuffix, watermarkSuffix } from "../../output";
import type { AppSettings } from "../../settings";
import { defaultSettings } from "../../settings/defaults";
import { dialog, invoke } from "../../shell-api";
import { Card, Row, saveSetting } from "./parts";

type Output = AppSettings["output"];

export const SAVED_NOTE_MS = 2000;
const DESCRIPTION = "修改后立即自动保存，工具页将同步使用新规则";
const NAMING_KEYS = [
  "mergeName",
  "watermarkSuffix",
  "compressSuffix",
  "formatSuffix",
  "ocrName",
] as const;

interface NameField {
  key: (typeof NAMING_KEYS)[number];
  label: string;
  hint?: string;
  preview: (s: AppSettings["output"]) => string;
}

/** The five naming rows, each previewed the way the tools will name their files. */
export const NAME_FIELDS: readonly NameField[] = [
  {
    key: "mergeName",
    label: "PDF 合并文件名",
    hint: "{date} {time}",
    preview: (s) => datedOutputName("merge", s) ?? "",
  },
  {
    key: "watermarkSuffix",
    label: "PDF 水印后缀",
    preview: (s) => `report${watermarkSuffix(undefined, s)}.pdf`,
  },
  {
    key: "compressSuffix",
    label: "PDF 压缩后缀",
    preview: (s) => `report${compressSuffix(s)}.pdf`,
  },
  {
    key: "formatSuffix",
    label: "换格式后缀",
    hint: "推荐 -转换，避免盖掉原图",
    preview: (s) => `photo${formatSuffix(s)}.webp`,
  },
  {
    key: "ocrName",
    label: "OCR 文件名",
    hint: "{date} {time}",
    preview: (s) => datedOutputName("ocr", s) ?? "",
  },
];

const DATE_FORMATS: { value: Output["dateFormat"]; label: string }[] = [
  { value: "ymd", label: "YYYYMMDD" },
  { value: "ymd-hm", label: "+ 时分" },
];

function useSavedNote(): [boolean, () => void] {
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    saved,
    () => {
      setSaved(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaved(false), SAVED_NOTE_MS);
    },
  ];
}

function useNativeDefaultDir(): string {
  const [dir, setDir] = useState("");
  useEffect(() => {
    let live = true;
    invoke<string>("pdf_default_dir").then(
      (d) => live && setDir(d),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return dir;
}

export function OutputNamingSection({ output }: { output: Output }) {
  const [saved, noteSaved] = useSavedNote();
  const nativeDir = useNativeDefaultDir();
  const save = (key: string, value: unknown) => {
    void saveSetting(`output.${key}`, value);
    noteSaved();
  };
  const pickFolder = async () => {
    const picked = await dialog
      .open({ directory: true, multiple: false, defaultPath: output.defaultDir || undefined })
      .catch(() => null);
    if (typeof picked === "string") save("defaultDir", picked);
  };
  const restoreNaming = async () => {
    const ok = await dialog
      .ask("将合并文件名、水印/压缩/换格式后缀、OCR 文件名恢复为默认？", {
        title: "恢复命名默认",
        kind: "warning",
      })
      .catch(() => false);
    if (!ok) return;
    const defaults = defaultSettings().output;
    for (const key of NAMING_KEYS) void saveSetting(`output.${key}`, defaults[key]);
    noteSaved();
  };

  return (
    <Card title="输出与命名" description={saved ? "修改后立即自动保存 · 已保存" : DESCRIPTION}>
      <Row label="默认输出目录" hint="留空即用桌面/砚帆">
        <span className="qb-set-path">
          <PathPicker
            value={output.defaultDir}
            onPick={() => void pickFolder()}
            placeholder={nativeDir ? `${displayPath(nativeDir)}（留空即用）` : "（留空即用）"}
          />
          {output.defaultDir && (
            <button
              type="button"
              className="qb-set-icon-button"
              title="清空"
              aria-label="清空默认输出目录"
              onClick={() => save("defaultDir", "")}
            >
              <X size={14} aria-hidden />
            </button>
          )}
        </span>
      </Row>
      {NAME_FIELDS.map((f) => (
        <Row key={f.key} label={f.label} hint={f.hint}>
          <span className="qb-set-name">
            <Input
              aria-label={f.label}
              value={output[f.key]}
              onChange={(e) => save(f.key, e.target.value)}
            />
            <span className="qb-set-preview">预览：{f.preview(output)}</span>
          </span>
        </Row>
      ))}
      <Row label="日期格式">
        <SegmentedChoice
          ariaLabel="日期格式"
          options={DATE_FORMATS}
          value={output.dateFormat}
          onChange={(v) => save("dateFormat", v)}
        />
      </Row>
      <Row label="恢复默认">
        <button type="button" className="qb-set-button" onClick={() => void restoreNaming()}>
          恢复命名默认
        </button>
      </Row>
    </Card>
  );
}
