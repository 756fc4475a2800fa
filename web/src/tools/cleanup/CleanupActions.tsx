// The buttons over the stage: mark presets, applying the marks to every image, and the runs.
import { Bookmark, ChevronDown, Copy, Sparkles, X } from "lucide-react";
import { type Dispatch, useEffect, useRef, useState } from "react";

import { Slider } from "../../kit/controls";
import { useSettings } from "../../settings/use-settings";
import { settingsStore } from "../../settings";
import { dialog } from "../../shell-api";
import type { CleanupMode } from "./paint";
import {
  BUILTIN_PRESETS,
  deletePreset,
  isUserPresetId,
  presetSummary,
  readUserPresets,
  savePreset,
} from "./presets";
import { copyShape, type RegionShape, withFreshIds } from "./regions";
import {
  applyToAllNote,
  canApplyToAll,
  canRun,
  type CleanupAction,
  type CleanupState,
  markedCount,
  showStripOnly,
} from "./state";

const NOTE_MS = 2800;

const confirm = (text: string, title: string) =>
  dialog.confirm(text, { title, kind: "warning" }).catch(() => false);

/** Closes a popover on a click outside `ref` or on Escape. */
function useDismiss(open: boolean, close: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const down = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    };
    document.addEventListener("pointerdown", down, true);
    window.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("pointerdown", down, true);
      window.removeEventListener("keydown", key, true);
    };
  }, [open, close]);
  return ref;
}

export function CleanupActions(props: {
  state: CleanupState;
  dispatch: Dispatch<CleanupAction>;
  modelReady: boolean;
  busy: boolean;
  onRun: (mode: CleanupMode) => void;
}) {
  const { state, dispatch, modelReady, busy, onRun } = props;
  const active = state.activeFileId;
  const regions = (active && state.params.regionsByFileId[active]) || [];
  const userPresets = readUserPresets(useSettings().imageCleanup.userPresets);
  const [presetsOpen, setPresetsOpen] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [name, setName] = useState("");
  const [note, setNote] = useState("");
  const presetsRef = useDismiss(presetsOpen, () => setPresetsOpen(false));
  const moreRef = useDismiss(moreOpen, () => setMoreOpen(false));

  useEffect(() => {
    if (!note) return;
    const t = setTimeout(() => setNote(""), NOTE_MS);
    return () => clearTimeout(t);
  }, [note]);

  const applyPreset = async (shapes: readonly RegionShape[]) => {
    if (!active) return;
    if (regions.length > 0 && !(await confirm("会换掉这张图上现有的框和涂抹，继续？", "套用预设")))
      return;
    dispatch({ type: "SET_REGIONS", id: active, regions: withFreshIds(shapes.map(copyShape)) });
    setPresetsOpen(false);
  };

  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed || regions.length === 0) return;
    if (
      userPresets.some((p) => p.name === trimmed) &&
      !(await confirm(`已有「${trimmed}」，要覆盖吗？`, "存为预设"))
    )
      return;
    await settingsStore.setPath(
      "imageCleanup.userPresets",
      savePreset(userPresets, trimmed, regions),
    );
    setName("");
  };

  const remove = async (id: string, presetName: string) => {
    if (!(await confirm(`删掉「${presetName}」？`, "删除预设"))) return;
    await settingsStore.setPath("imageCleanup.userPresets", deletePreset(userPresets, id));
  };

  const applyAll = () => {
    if (!active) return;
    const before = markedCount(state);
    dispatch({ type: "APPLY_REGIONS_TO_ALL", id: active });
    setNote(applyToAllNote(before, state.files.length));
  };

  const eraseCount = regions.length;
  const eraseReady = canRun(state, "aiErase", modelReady);
  const eraseTitle = !modelReady
    ? "先装一下消除模型"
    : eraseCount > 1
      ? `标了 ${eraseCount} 处，点一下按处抹完`
      : "抹掉标记区域";
  const noImage = !active;

  return (
    <div className="qb-cleanup-actions">
      <div className="qb-cleanup-actions__popover-anchor" ref={presetsRef}>
        <button
          type="button"
          className="qb-cleanup-actions__button"
          title="常用位置预设，套完还能改"
          disabled={busy || noImage}
          aria-expanded={presetsOpen}
          onClick={() => setPresetsOpen((o) => !o)}
        >
          <Bookmark size={14} aria-hidden /> 预设
        </button>
        {presetsOpen ? (
          <div className="qb-cleanup-presets" role="menu" aria-label="预设">
            <p className="qb-cleanup-presets__head">内置</p>
            {BUILTIN_PRESETS.map((p) => (
              <button
                key={p.id}
                type="button"
                role="menuitem"
                className="qb-cleanup-presets__item"
                title={p.hint}
                onClick={() => void applyPreset([p.box])}
              >
                {p.label}
              </button>
            ))}
            <p className="qb-cleanup-presets__head">我的</p>
            {userPresets.map((p) => (
              <div key={p.id} className="qb-cleanup-presets__row">
                <button
                  type="button"
                  role="menuitem"
                  className="qb-cleanup-presets__item"
                  onClick={() => void applyPreset(p.regions)}
                >
                  {p.name} <small>{presetSummary(p)}</small>
                </button>
                {isUserPresetId(p.id) ? (
                  <button
                    type="button"
                    className="qb-cleanup-presets__delete"
                    aria-label={`删除 ${p.name}`}
                    title={`删除 ${p.name}`}
                    onClick={() => void remove(p.id, p.name)}
                  >
                    <X size={12} aria-hidden />
                  </button>
                ) : null}
              </div>
            ))}
            <form
              className="qb-cleanup-presets__save"
              onSubmit={(e) => {
                e.preventDefault();
                void save();
              }}
            >
              <input
                value={name}
                placeholder="我的右下角"
                aria-label="预设名称"
                onChange={(e) => setName(e.target.value)}
              />
              <button type="submit" disabled={!name.trim() || regions.length === 0}>
                存
              </button>
            </form>
          </div>
        ) : null}
      </div>
      {canApplyToAll(state) ? (
        <button
          type="button"
          className="qb-cleanup-actions__button"
          title="把当前框或涂抹套到还没标的图（已标的不动）"
          disabled={busy}
          onClick={applyAll}
        >
          <Copy size={14} aria-hidden /> 套到全部
        </button>
      ) : null}
      {note ? (
        <span className="qb-cleanup-actions__note" role="status">
          {note}
        </span>
      ) : null}
      <span className="qb-cleanup-actions__spacer" />
      {!modelReady ? (
        <span className="qb-cleanup-actions__need">抹掉前需先安装模型（侧栏）</span>
      ) : null}
      <button
        type="button"
        className="qb-cleanup-actions__run"
        title={eraseTitle}
        disabled={busy || !eraseReady}
        onClick={() => onRun("aiErase")}
      >
        <Sparkles size={14} aria-hidden /> {eraseCount > 1 ? `抹掉 · ${eraseCount} 处` : "抹掉"}
      </button>
      <div className="qb-cleanup-actions__popover-anchor" ref={moreRef}>
        <button
          type="button"
          className="qb-cleanup-actions__button"
          title={moreOpen ? "收起涂黑 / 打码" : "涂黑、打码等"}
          aria-expanded={moreOpen}
          disabled={busy}
          onClick={() => setMoreOpen((o) => !o)}
        >
          {moreOpen ? "收起" : "更多"} <ChevronDown size={14} aria-hidden />
        </button>
        {moreOpen ? (
          <div className="qb-cleanup-more">
            {showStripOnly(state) ? (
              <button
                type="button"
                disabled={busy || !canRun(state, "stripMeta", modelReady)}
                onClick={() => onRun("stripMeta")}
              >
                只清痕迹
              </button>
            ) : null}
            <button
              type="button"
              disabled={busy || !canRun(state, "blackout", modelReady)}
              onClick={() => onRun("blackout")}
            >
              涂黑
            </button>
            <button
              type="button"
              disabled={busy || !canRun(state, "mosaic", modelReady)}
              onClick={() => onRun("mosaic")}
            >
              打码
            </button>
            <span className="qb-cleanup-more__block" title="只影响打码">
              糊度
              <Slider
                value={state.params.mosaicBlock}
                min={6}
                max={48}
                step={1}
                size="sm"
                showValue
                ariaLabel="糊度"
                disabled={busy}
                onChange={(v) =>
                  dispatch({ type: "SET_PARAMS", patch: { mosaicBlock: Math.round(v) } })
                }
              />
            </span>
          </div>
        ) : null}
      </div>
    </div>
  );
}
