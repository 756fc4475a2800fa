// The large comparison: either image alone or both side by side, zoomed together.
import { Minus, Plus, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { DialogFrame } from "../../../kit/dialog/DialogFrame";
import { SegmentedChoice, type SegmentedOption } from "../../../kit/dialog/SegmentedChoice";
import {
  clampZoom,
  type CompareMode,
  dialogName,
  MODE_KEYS,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_STEP,
  zoomForKey,
} from "./zoom";

const MODES: readonly SegmentedOption<CompareMode>[] = [
  { value: "solo-before", label: "处理前" },
  { value: "solo-after", label: "处理后" },
  { value: "compare", label: "对照" },
];

export interface CompareLargeViewProps {
  beforeUrl: string;
  afterUrl: string;
  fileName?: string;
  onClose: () => void;
}

export function CompareLargeView({
  beforeUrl,
  afterUrl,
  fileName,
  onClose,
}: CompareLargeViewProps) {
  const [mode, setModeState] = useState<CompareMode>("compare");
  const [zoom, setZoom] = useState(ZOOM_MIN);
  const bodyRef = useRef<HTMLDivElement>(null);
  const setMode = (m: CompareMode) => {
    setModeState(m);
    setZoom(ZOOM_MIN);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
      const m = MODE_KEYS[e.key];
      if (m) {
        e.preventDefault();
        setModeState(m);
        setZoom(ZOOM_MIN);
        return;
      }
      setZoom((z) => {
        const next = zoomForKey(e.key, z);
        if (next === undefined) return z;
        e.preventDefault();
        return next;
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Ctrl with the wheel zooms; the web view would otherwise zoom the whole page.
  useEffect(() => {
    const el = bodyRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      setZoom((z) => clampZoom(z + (e.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP)));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  // Scrolling one pane scrolls the other to the same place.
  const panes = useRef<(HTMLDivElement | null)[]>([]);
  const syncing = useRef(false);
  const onScroll = (from: number) => {
    if (syncing.current) return;
    const src = panes.current[from];
    const other = panes.current[1 - from];
    if (!src || !other) return;
    syncing.current = true;
    other.scrollLeft = src.scrollLeft;
    other.scrollTop = src.scrollTop;
    requestAnimationFrame(() => (syncing.current = false));
  };

  const pane = (side: "before" | "after", index: number, solo: boolean) => (
    <div className="qb-compare-large__pane" data-side={side} key={side}>
      {solo ? null : (
        <div className="qb-compare-large__pane-head">
          <span>{side === "before" ? "处理前" : "处理后"}</span>
          <button
            type="button"
            className="qb-link-button"
            onClick={() => setMode(side === "before" ? "solo-before" : "solo-after")}
          >
            只看这张
          </button>
        </div>
      )}
      <div
        className="qb-compare-large__scroll"
        ref={(el) => {
          panes.current[index] = el;
        }}
        onScroll={() => onScroll(index)}
        data-zoomed={zoom > 1 || undefined}
      >
        <img
          src={side === "before" ? beforeUrl : afterUrl}
          alt={side === "before" ? "处理前" : "处理后"}
          draggable={false}
          style={zoom > 1 ? { width: `${zoom * 100}%` } : undefined}
        />
      </div>
    </div>
  );

  return (
    <DialogFrame open onClose={onClose} ariaLabel={dialogName(mode)} className="qb-compare-large">
      <div className="qb-compare-large__bar">
        <SegmentedChoice options={MODES} value={mode} onChange={setMode} ariaLabel="查看方式" />
        <span className="qb-compare-large__name">
          {fileName ? `${fileName} · ` : ""}Ctrl+滚轮缩放 · 1/2/3 切换
        </span>
        <div className="qb-compare-large__zoom">
          <button
            type="button"
            className="qb-icon-button"
            aria-label="缩小 (-)"
            title="缩小 (-)"
            disabled={zoom <= ZOOM_MIN}
            onClick={() => setZoom((z) => clampZoom(z - ZOOM_STEP))}
          >
            <Minus size={16} aria-hidden />
          </button>
          <button
            type="button"
            className="qb-control-button"
            aria-label="适应窗口 (0)"
            title="适应窗口 (0)"
            onClick={() => setZoom(ZOOM_MIN)}
          >
            {Math.round(zoom * 100)}%
          </button>
          <button
            type="button"
            className="qb-icon-button"
            aria-label="放大 (+)"
            title="放大 (+)"
            disabled={zoom >= ZOOM_MAX}
            onClick={() => setZoom((z) => clampZoom(z + ZOOM_STEP))}
          >
            <Plus size={16} aria-hidden />
          </button>
          <button
            type="button"
            className="qb-icon-button"
            aria-label="关闭 (Esc)"
            title="关闭 (Esc)"
            onClick={onClose}
          >
            <X size={16} aria-hidden />
          </button>
        </div>
      </div>
      <div className="qb-compare-large__body" ref={bodyRef} data-mode={mode} data-zoom={zoom}>
        {mode === "compare"
          ? [pane("before", 0, false), pane("after", 1, false)]
          : pane(mode === "solo-before" ? "before" : "after", 0, true)}
      </div>
    </DialogFrame>
  );
}
