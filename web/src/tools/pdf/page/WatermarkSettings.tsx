// The watermark tab's settings: kind, presets, text or image, colour, size, opacity and the
// folding advanced options.
import { useState } from "react";

import { ColorPickerPopover, PathPicker, Select } from "../../../kit/controls";
import { SegmentedChoice } from "../../../kit/dialog";
import { InspectorBlock, InspectorField } from "../../../kit/layout";
import { settingsStore } from "../../../settings";
import { useSettings } from "../../../settings/use-settings";
import { dialog } from "../../../shell-api";
import {
  deleteUserPreset,
  isUserPreset,
  isWatermarkAnglePreset,
  newUserPreset,
  placementMatchesGrid,
  readUserPresets,
  renameUserPreset,
  WATERMARK_ANGLE_COMMON_PRESETS,
  WATERMARK_COLOR_PRESETS,
  WATERMARK_FONT_SIZE_LABELS,
  WATERMARK_GRID_PLACEMENTS,
  WATERMARK_GRID_SLOTS,
  WATERMARK_IMAGE_SCALES,
  WATERMARK_LAYER_LABELS,
  WATERMARK_OPACITIES,
  clampWatermarkAngle,
  watermarkPresets,
  type WatermarkPreset,
} from "../watermark-options";
import type { PdfParams } from "./logic";

const WATERMARK_IMAGE_EXTS = ["png", "jpg", "jpeg", "webp", "bmp"];
const CUSTOM = "custom";

export function presetOfParams(p: PdfParams): Omit<WatermarkPreset, "id" | "name"> {
  return {
    text: p.watermarkText,
    opacity: p.watermarkOpacity,
    color: p.watermarkColor,
    angle: p.watermarkAngle,
    layer: p.watermarkLayer,
    fontSize: p.watermarkFontSize,
    positionX: p.watermarkPositionX,
    positionY: p.watermarkPositionY,
    tiled: p.watermarkTiled,
    tileDensity: p.watermarkTileDensity,
  };
}

export function paramsOfPreset(preset: WatermarkPreset): Partial<PdfParams> {
  return {
    watermarkText: preset.text,
    watermarkOpacity: preset.opacity,
    watermarkColor: preset.color,
    watermarkAngle: preset.angle,
    watermarkLayer: preset.layer,
    watermarkFontSize: preset.fontSize,
    watermarkPositionX: preset.positionX,
    watermarkPositionY: preset.positionY,
    watermarkTiled: preset.tiled,
    watermarkTileDensity: preset.tileDensity,
  };
}

const saveUserPresets = (list: WatermarkPreset[]) =>
  void settingsStore
    .setPath(
      "watermark.userPresets",
      list.filter((p) => isUserPreset(p.id)),
    )
    .catch(() => {});

export function WatermarkSettings({
  params,
  patch,
  rangeMode,
  rangeBlock,
}: {
  params: PdfParams;
  patch: (p: Partial<PdfParams>) => void;
  rangeMode: boolean;
  rangeBlock: React.ReactNode;
}) {
  const stored = useSettings().watermark.userPresets;
  const presets = watermarkPresets(stored);
  const [presetId, setPresetId] = useState(CUSTOM);
  const [newName, setNewName] = useState("");
  const [advanced, setAdvanced] = useState(false);
  const [customAngle, setCustomAngle] = useState(!isWatermarkAnglePreset(params.watermarkAngle));
  const image = params.watermarkKind === "image";
  const chosen = presets.find((p) => p.id === presetId);

  const savePreset = async () => {
    const name = newName.trim();
    if (!name) return;
    const users = readUserPresets(stored);
    const clash = users.find((p) => p.name === name);
    if (clash) {
      const ok = await dialog.confirm(`已存在预设「${name}」，是否覆盖？`, {
        title: "预设",
        kind: "warning",
      });
      if (!ok) return;
      saveUserPresets(
        users.map((p) => (p.id === clash.id ? { ...clash, ...presetOfParams(params) } : p)),
      );
      setPresetId(clash.id);
    } else {
      const preset = newUserPreset({ name, ...presetOfParams(params) });
      saveUserPresets([...users, preset]);
      setPresetId(preset.id);
    }
    setNewName("");
  };

  const renamePreset = async () => {
    if (!chosen || !isUserPreset(chosen.id)) return;
    const name = newName.trim();
    if (!name) return;
    saveUserPresets(renameUserPreset(readUserPresets(stored), chosen.id, name));
    setNewName("");
  };

  const deletePreset = async () => {
    if (!chosen || !isUserPreset(chosen.id)) return;
    const ok = await dialog.confirm(`删除预设「${chosen.name}」？`, {
      title: "预设",
      kind: "warning",
    });
    if (!ok) return;
    saveUserPresets(deleteUserPreset(readUserPresets(stored), chosen.id));
    setPresetId(CUSTOM);
  };

  const pickImage = async () => {
    const picked = await dialog.open({
      multiple: false,
      filters: [{ name: "图片", extensions: WATERMARK_IMAGE_EXTS }],
    });
    if (typeof picked === "string" && picked) patch({ watermarkImagePath: picked });
  };

  return (
    <>
      <InspectorBlock title="水印类型">
        <SegmentedChoice
          ariaLabel="水印类型"
          options={[
            { value: "text", label: "文字" },
            { value: "image", label: "图片" },
          ]}
          value={params.watermarkKind}
          onChange={(v) =>
            patch(
              v === "image"
                ? { watermarkKind: "image", watermarkTiled: false }
                : { watermarkKind: "text" },
            )
          }
        />
      </InspectorBlock>
      {!image ? (
        <InspectorBlock title="预设">
          <Select
            ariaLabel="预设"
            value={presetId}
            options={[
              { value: CUSTOM, label: "自定义" },
              ...presets.map((p) => ({ value: p.id, label: p.name })),
            ]}
            onChange={(id) => {
              setPresetId(id);
              const preset = presets.find((p) => p.id === id);
              if (preset) patch(paramsOfPreset(preset));
            }}
          />
          <div className="qb-pdf-row">
            <input
              className="qb-pdf-input"
              placeholder="新预设名称"
              aria-label="新预设名称"
              value={newName}
              onChange={(e) => setNewName(e.target.value)}
            />
            <button type="button" className="qb-control-button" onClick={() => void savePreset()}>
              保存
            </button>
            {chosen && isUserPreset(chosen.id) ? (
              <>
                <button
                  type="button"
                  className="qb-control-button"
                  onClick={() => void renamePreset()}
                >
                  改名
                </button>
                <button
                  type="button"
                  className="qb-control-button"
                  onClick={() => void deletePreset()}
                >
                  删除
                </button>
              </>
            ) : null}
          </div>
        </InspectorBlock>
      ) : null}
      {image ? (
        <>
          <InspectorBlock title="水印图片">
            <PathPicker
              value={params.watermarkImagePath}
              placeholder="选一张图片"
              onPick={() => void pickImage()}
            />
            <p className="qb-pdf-note">透明 PNG 更适合 logo</p>
          </InspectorBlock>
          <InspectorBlock title="图片大小">
            <SegmentedChoice
              ariaLabel="图片大小"
              options={WATERMARK_IMAGE_SCALES.map((s) => ({
                value: String(s.value),
                label: s.label,
              }))}
              value={String(params.watermarkImageScale)}
              onChange={(v) => patch({ watermarkImageScale: Number(v) })}
            />
          </InspectorBlock>
        </>
      ) : (
        <>
          <InspectorBlock title="水印文字">
            <input
              className="qb-pdf-input"
              aria-label="水印文字"
              placeholder="砚帆"
              value={params.watermarkText}
              onChange={(e) => patch({ watermarkText: e.target.value })}
            />
            <p className="qb-pdf-note">
              示例：{"{日期}"} · {"{文件名}"} · {"{页码}"}
              {rangeMode ? "；指定页码时 {页码} 每页不同" : ""}
            </p>
          </InspectorBlock>
          <InspectorBlock title="文字颜色">
            <ColorPickerPopover
              rows={WATERMARK_COLOR_PRESETS}
              value={params.watermarkColor}
              ariaLabel="文字颜色"
              onPick={(c) => patch({ watermarkColor: c })}
            />
          </InspectorBlock>
        </>
      )}
      <InspectorBlock title="透明度">
        <SegmentedChoice
          ariaLabel="透明度"
          options={WATERMARK_OPACITIES.map((o) => ({ value: String(o.value), label: o.label }))}
          value={String(params.watermarkOpacity)}
          onChange={(v) => patch({ watermarkOpacity: Number(v) })}
        />
      </InspectorBlock>
      {rangeBlock}
      <button type="button" className="qb-link-button" onClick={() => setAdvanced((v) => !v)}>
        {advanced ? "收起高级选项" : "高级选项"}
      </button>
      {advanced ? (
        <InspectorBlock title="高级选项">
          {!image ? (
            <InspectorField label="字号">
              <SegmentedChoice
                ariaLabel="字号"
                options={(["small", "medium", "large"] as const).map((s) => ({
                  value: s,
                  label: WATERMARK_FONT_SIZE_LABELS[s],
                }))}
                value={params.watermarkFontSize}
                onChange={(v) => patch({ watermarkFontSize: v })}
              />
            </InspectorField>
          ) : null}
          <InspectorField label="旋转角度">
            <div className="qb-pdf-row qb-pdf-row--wrap">
              {WATERMARK_ANGLE_COMMON_PRESETS.map((a) => (
                <button
                  type="button"
                  key={a.value}
                  className="qb-pdf-chip"
                  data-on={(!customAngle && params.watermarkAngle === a.value) || undefined}
                  onClick={() => {
                    setCustomAngle(false);
                    patch({ watermarkAngle: a.value });
                  }}
                >
                  {a.label}
                </button>
              ))}
              <button
                type="button"
                className="qb-pdf-chip"
                data-on={customAngle || undefined}
                onClick={() => setCustomAngle(true)}
              >
                自定义
              </button>
              {customAngle ? (
                <input
                  className="qb-pdf-input qb-pdf-input--short"
                  aria-label="自定义角度"
                  type="number"
                  min={-180}
                  max={180}
                  defaultValue={params.watermarkAngle}
                  onBlur={(e) => patch({ watermarkAngle: clampWatermarkAngle(e.target.value) })}
                />
              ) : null}
            </div>
          </InspectorField>
          <InspectorField label="层级">
            <SegmentedChoice
              ariaLabel="层级"
              options={(["over", "under"] as const).map((l) => ({
                value: l,
                label: WATERMARK_LAYER_LABELS[l],
              }))}
              value={params.watermarkLayer}
              onChange={(v) => patch({ watermarkLayer: v })}
            />
            {params.watermarkLayer === "under" ? (
              <p className="qb-pdf-note">
                内容下方时水印在正文与图片背后，文字区域会遮挡水印；白底电子版 PDF 效果最明显。
              </p>
            ) : null}
          </InspectorField>
          {!image ? (
            <InspectorField label="平铺">
              <SegmentedChoice
                ariaLabel="平铺"
                options={[
                  { value: "single", label: "单点" },
                  { value: "tiled", label: "整页重复" },
                ]}
                value={params.watermarkTiled ? "tiled" : "single"}
                onChange={(v) => patch({ watermarkTiled: v === "tiled" })}
              />
            </InspectorField>
          ) : null}
          {!image && params.watermarkTiled ? (
            <InspectorField label="平铺密度">
              <SegmentedChoice
                ariaLabel="平铺密度"
                options={[
                  { value: "normal", label: "标准" },
                  { value: "dense", label: "较密" },
                ]}
                value={params.watermarkTileDensity}
                onChange={(v) => patch({ watermarkTileDensity: v })}
              />
              <p className="qb-pdf-note">较密间距更小，防截图更有效</p>
            </InspectorField>
          ) : null}
          {!params.watermarkTiled ? (
            <InspectorField label="位置">
              <div className="qb-pdf-grid9" role="group" aria-label="位置">
                {WATERMARK_GRID_SLOTS.map((slot) => {
                  const at = { x: params.watermarkPositionX, y: params.watermarkPositionY };
                  return (
                    <button
                      type="button"
                      key={slot}
                      title={slot}
                      aria-label={slot}
                      data-on={placementMatchesGrid(at, slot) || undefined}
                      onClick={() =>
                        patch({
                          watermarkPositionX: WATERMARK_GRID_PLACEMENTS[slot].x,
                          watermarkPositionY: WATERMARK_GRID_PLACEMENTS[slot].y,
                        })
                      }
                    />
                  );
                })}
              </div>
            </InspectorField>
          ) : null}
        </InspectorBlock>
      ) : null}
    </>
  );
}
