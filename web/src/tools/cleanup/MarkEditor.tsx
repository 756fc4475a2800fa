// The marking editor: the active image on a stage, with brush strokes and rectangles drawn, moved,
// resized and erased on it, zoom around the pointer, Space panning, and undo.
import { Eraser, Minus, Plus, Redo2, Trash2, Undo2 } from "lucide-react";
import {
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";

import { Slider } from "../../kit/controls";
import { SegmentedChoice } from "../../kit/dialog";
import { useVersionedAssets } from "../image/compare/asset";
import type { CleanupMode } from "./paint";
import {
  clamp01,
  clampBox,
  type Corner,
  eraseTouched,
  emptyHistory,
  farEnough,
  hitCursor,
  hitTest,
  hitTolerance,
  type History,
  isStroke,
  type Point,
  pushHistory,
  radiusFor,
  rectRegion,
  redoHistory,
  type Region,
  resizeBox,
  snapBox,
  strokeRegion,
  undoHistory,
} from "./regions";

export type MarkTool = "brush" | "rect" | "eraser";

const TOOLS: { value: MarkTool; label: string; title: string }[] = [
  { value: "brush", label: "涂抹", title: "涂抹标记" },
  { value: "rect", label: "框选", title: "矩形框选" },
  { value: "eraser", label: "橡皮", title: "擦掉碰到的标记" },
];

const ZOOM_MIN = 1;
const ZOOM_MAX = 5;
const ZOOM_STEP = 0.25;
const STAGE_INSET = 12;
const MIN_BOX = 80;

export const undoLabel = "撤销（Ctrl+Z）";
export const redoLabel = "重做（Ctrl+Shift+Z）";

const MARK_COLOURS: Record<CleanupMode, { line: string; fill: string; stroke: string }> = {
  blackout: { line: "#8b5cf6", fill: "rgba(17,24,39,0.45)", stroke: "rgba(139,92,246,0.55)" },
  stripMeta: { line: "#8b5cf6", fill: "rgba(17,24,39,0.45)", stroke: "rgba(139,92,246,0.55)" },
  mosaic: { line: "#fbbf24", fill: "rgba(251,191,36,0.18)", stroke: "rgba(251,191,36,0.55)" },
  aiErase: { line: "#10b981", fill: "rgba(16,185,129,0.18)", stroke: "rgba(16,185,129,0.55)" },
};
const ERASER_COLOUR = "rgba(239,68,68,0.45)";

export const clampZoom = (z: number) =>
  Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z)) * 100) / 100;

/** The stage for an image of `natural` size in a container of `box` (inner) size. */
export function stageSize(
  natural: { w: number; h: number },
  box: { w: number; h: number },
): { w: number; h: number } {
  const bw = Math.max(MIN_BOX, box.w - STAGE_INSET);
  const bh = Math.max(MIN_BOX, box.h - STAGE_INSET);
  const scale = Math.min(bw / natural.w, bh / natural.h, 1);
  return {
    w: Math.max(1, Math.floor(natural.w * scale)),
    h: Math.max(1, Math.floor(natural.h * scale)),
  };
}

/** The line under the stage. */
export function stageLine(
  natural: { w: number; h: number },
  canUndo: boolean,
  canRedo: boolean,
  tool: MarkTool,
): string {
  let line = `${natural.w} × ${natural.h} · 空格拖移画面 · 框可拖 · 角点缩放 · Ctrl+滚轮缩放`;
  if (canUndo) line += " · Ctrl+Z";
  if (canRedo) line += " · Ctrl+Shift+Z";
  if (tool === "eraser") line += " · 橡皮碰到的标记会去掉";
  return line;
}

const inTextField = (t: EventTarget | null) =>
  t instanceof HTMLElement &&
  (t.isContentEditable ||
    t.tagName === "INPUT" ||
    t.tagName === "TEXTAREA" ||
    t.tagName === "SELECT");

type Gesture =
  | { kind: "stroke"; eraser: boolean; points: Point[]; radius: number; box: DOMRect }
  | { kind: "drag"; start: Point; end: Point; box: DOMRect }
  | {
      kind: "move";
      index: number;
      grab: Point;
      origin: Region;
      changed: boolean;
      box: DOMRect;
    }
  | {
      kind: "resize";
      index: number;
      corner: Corner;
      origin: Region;
      changed: boolean;
      box: DOMRect;
    }
  | { kind: "pan"; x: number; y: number };

export interface MarkEditorProps {
  imagePath: string | null;
  regions: Region[];
  onRegionsChange: (regions: Region[]) => void;
  mode: CleanupMode;
  disabled: boolean;
  /** Shown at the top right of the stage (presets, run buttons). */
  actions?: ReactNode;
}

function IconButton(props: {
  label: string;
  icon: typeof Undo2;
  disabled: boolean;
  onClick: () => void;
}) {
  const Icon = props.icon;
  return (
    <button
      type="button"
      className="qb-marks__icon"
      title={props.label}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <Icon size={15} aria-hidden />
    </button>
  );
}

export function MarkEditor(props: MarkEditorProps) {
  const { imagePath, regions, onRegionsChange, mode, disabled } = props;
  const urls = useVersionedAssets(imagePath ? [imagePath] : []);
  const url = imagePath ? urls?.[0] : undefined;
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [boxSize, setBoxSize] = useState({ w: 0, h: 0 });
  const [zoom, setZoom] = useState(1);
  const [tool, setTool] = useState<MarkTool>("brush");
  const [brushSize, setBrushSize] = useState(4);
  const [history, setHistory] = useState<History>(emptyHistory);
  const [gesture, setGesture] = useState<Gesture | null>(null);
  const [hover, setHover] = useState<string | undefined>();
  const [pointer, setPointer] = useState<Point | null>(null);
  const [space, setSpace] = useState(false);
  const scrollRef = useRef<HTMLDivElement>(null);
  const imageBoxRef = useRef<HTMLDivElement>(null);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  const latest = useRef({ regions, history, gesture });
  latest.current = { regions, history, gesture };

  const radius = radiusFor(brushSize);
  const stage = natural ? stageSize(natural, boxSize) : null;
  const shown = stage ? { w: stage.w * zoom, h: stage.h * zoom } : null;

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => setBoxSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  /** Replaces the marks, remembering the old ones for undo. */
  const change = useCallback(
    (next: Region[]) => {
      setHistory((h) => pushHistory(h, latest.current.regions));
      onRegionsChange(next);
    },
    [onRegionsChange],
  );

  const undo = useCallback(() => {
    const r = undoHistory(latest.current.history, latest.current.regions);
    if (!r) return;
    setHistory(r.history);
    onRegionsChange(r.regions);
  }, [onRegionsChange]);

  const redo = useCallback(() => {
    const r = redoHistory(latest.current.history, latest.current.regions);
    if (!r) return;
    setHistory(r.history);
    onRegionsChange(r.regions);
  }, [onRegionsChange]);

  // Ctrl+Z and Ctrl+Shift+Z, and Space for the hand, outside text fields.
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (inTextField(e.target)) return;
      if (e.code === "Space" || e.key === " ") {
        e.preventDefault();
        if (!e.repeat) setSpace(true);
        return;
      }
      if (disabled || !e.ctrlKey || e.metaKey || e.altKey || e.key.toLowerCase() !== "z") return;
      e.preventDefault();
      if (e.shiftKey) redo();
      else undo();
    };
    const up = (e: KeyboardEvent) => {
      if (e.code === "Space" || e.key === " ") setSpace(false);
    };
    const leave = () => setSpace(false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", leave);
    document.documentElement.addEventListener("mouseleave", leave);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", leave);
      document.documentElement.removeEventListener("mouseleave", leave);
    };
  }, [disabled, undo, redo]);

  // The image point to keep under the pointer once the new zoom is laid out.
  const anchor = useRef<{ px: number; py: number; cx: number; cy: number } | null>(null);
  useLayoutEffect(() => {
    const a = anchor.current;
    anchor.current = null;
    const box = imageBoxRef.current?.getBoundingClientRect();
    const el = scrollRef.current;
    if (!a || !box || !el) return;
    el.scrollLeft += box.left + a.px * box.width - a.cx;
    el.scrollTop += box.top + a.py * box.height - a.cy;
  }, [zoom]);

  /** Zooms to `next`, keeping the image point under (`cx`, `cy`) in place. */
  const zoomAt = useCallback((next: number, cx?: number, cy?: number) => {
    const box = imageBoxRef.current?.getBoundingClientRect();
    anchor.current =
      box && cx !== undefined && cy !== undefined
        ? { px: (cx - box.left) / box.width, py: (cy - box.top) / box.height, cx, cy }
        : null;
    setZoom(clampZoom(next));
  }, []);

  // A wheel with Ctrl zooms; the web view must not zoom the whole page instead.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.metaKey) return;
      e.preventDefault();
      if (latest.current.gesture || !natural) return;
      const current = zoomRef.current;
      zoomAt(current + (e.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP), e.clientX, e.clientY);
    };
    el.addEventListener("wheel", wheel, { passive: false });
    return () => el.removeEventListener("wheel", wheel);
  }, [natural, zoomAt]);

  const at = (e: { clientX: number; clientY: number }, box: DOMRect): Point => ({
    x: clamp01((e.clientX - box.left) / box.width),
    y: clamp01((e.clientY - box.top) / box.height),
  });

  // A pointer the browser does not know (a synthesised one) cannot be captured; drawing still works.
  const capture = (e: ReactPointerEvent<HTMLDivElement>) => {
    try {
      capture(e);
    } catch {
      // Moves outside the overlay are then missed, nothing more.
    }
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const box = imageBoxRef.current?.getBoundingClientRect();
    if (space) {
      capture(e);
      setGesture({ kind: "pan", x: e.clientX, y: e.clientY });
      return;
    }
    if (disabled || !box || !shown) return;
    capture(e);
    const p = at(e, box);
    if (tool !== "eraser") {
      const hit = hitTest(regions, p, hitTolerance(shown.w));
      if (hit) {
        const origin = regions[hit.index];
        setGesture(
          hit.kind === "move"
            ? {
                kind: "move",
                index: hit.index,
                grab: { x: p.x - origin.x, y: p.y - origin.y },
                origin,
                changed: false,
                box,
              }
            : { kind: "resize", index: hit.index, corner: hit.corner, origin, changed: false, box },
        );
        return;
      }
    }
    if (tool === "rect") setGesture({ kind: "drag", start: p, end: p, box });
    else setGesture({ kind: "stroke", eraser: tool === "eraser", points: [p], radius, box });
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const box = imageBoxRef.current?.getBoundingClientRect();
    if (box) setPointer(at(e, box));
    const g = gesture;
    if (!g) {
      if (box && shown && tool !== "eraser" && !space && !disabled)
        setHover(hitCursor(hitTest(regions, at(e, box), hitTolerance(shown.w))));
      return;
    }
    if (g.kind === "pan") {
      const el = scrollRef.current;
      if (el) {
        el.scrollLeft -= e.clientX - g.x;
        el.scrollTop -= e.clientY - g.y;
      }
      setGesture({ ...g, x: e.clientX, y: e.clientY });
      return;
    }
    const p = at(e, g.box);
    if (g.kind === "stroke") {
      if (farEnough(g.points[g.points.length - 1], p))
        setGesture({ ...g, points: [...g.points, p] });
    } else if (g.kind === "drag") {
      setGesture({ ...g, end: p });
    } else {
      const o = g.origin;
      const candidate = clampBox(
        g.kind === "move"
          ? { x: p.x - g.grab.x, y: p.y - g.grab.y, w: o.w, h: o.h }
          : resizeBox(o, g.corner, p),
      );
      const next = regions.map((r, i) => (i === g.index ? { ...r, ...candidate } : r));
      if (!g.changed) {
        setHistory((h) => pushHistory(h, latest.current.regions));
        setGesture({ ...g, changed: true });
      }
      onRegionsChange(next);
    }
  };

  const onPointerUp = () => {
    const g = gesture;
    setGesture(null);
    if (!g || g.kind === "pan") return;
    if (g.kind === "move" || g.kind === "resize") {
      if (!g.changed) return;
      onRegionsChange(regions.map((r, i) => (i === g.index ? { ...r, ...snapBox(r) } : r)));
    } else if (g.kind === "drag") {
      const region = rectRegion(g.start, g.end);
      if (region) change([...regions, region]);
    } else if (g.eraser) {
      const left = eraseTouched(regions, g.points, g.radius);
      if (left !== regions) change(left);
    } else {
      const region = strokeRegion(g.points, g.radius);
      if (region) change([...regions, region]);
    }
  };

  const colours = MARK_COLOURS[mode];
  const W = shown?.w ?? 0;
  const H = shown?.h ?? 0;
  const polyline = (points: Point[]) => points.map((p) => `${p.x * W},${p.y * H}`).join(" ");
  const strokeWidth = (r: number) => Math.max(6, r * W * 2);
  const cursor = space
    ? gesture?.kind === "pan"
      ? "grabbing"
      : "grab"
    : disabled
      ? "default"
      : tool === "eraser" || tool === "brush"
        ? "none"
        : (hover ?? "crosshair");
  const canUndo = history.undo.length > 0;
  const canRedo = history.redo.length > 0;

  return (
    <div className="qb-marks" data-mode={mode} aria-disabled={disabled || undefined}>
      <div className="qb-marks__bar">
        <div className="qb-marks__tools">
          <SegmentedChoice
            ariaLabel="标记方式"
            options={TOOLS.map((t) => ({ ...t, disabled }))}
            value={tool}
            onChange={setTool}
          />
          {tool !== "rect" ? (
            <span className="qb-marks__size" title="拖动调节粗细">
              <Slider
                value={brushSize}
                min={1}
                max={10}
                step={1}
                size="sm"
                ariaLabel="拖动调节粗细"
                disabled={disabled}
                onChange={(v) => setBrushSize(Math.round(v))}
              />
            </span>
          ) : null}
          <IconButton
            label={undoLabel}
            disabled={disabled || !canUndo}
            onClick={undo}
            icon={Undo2}
          />
          <IconButton
            label={redoLabel}
            disabled={disabled || !canRedo}
            onClick={redo}
            icon={Redo2}
          />
          {regions.length > 0 ? (
            <button
              type="button"
              className="qb-marks__clear"
              disabled={disabled}
              onClick={() => change([])}
            >
              <Trash2 size={14} aria-hidden /> 清空本张标记（{regions.length}）
            </button>
          ) : null}
        </div>
        <div className="qb-marks__zoom">
          <IconButton
            label="缩小"
            disabled={!natural || zoom <= ZOOM_MIN}
            onClick={() => zoomAt(zoom - ZOOM_STEP)}
            icon={Minus}
          />
          <button
            type="button"
            className="qb-marks__fit"
            title="适应窗口"
            aria-label="适应窗口"
            disabled={!natural}
            onClick={() => zoomAt(1)}
          >
            {Math.round(zoom * 100)}%
          </button>
          <IconButton
            label="放大"
            disabled={!natural || zoom >= ZOOM_MAX}
            onClick={() => zoomAt(zoom + ZOOM_STEP)}
            icon={Plus}
          />
        </div>
      </div>
      <div className="qb-marks__actions">{props.actions}</div>
      <div className="qb-marks__scroll" ref={scrollRef} data-space={space || undefined}>
        {!imagePath ? (
          <div className="qb-marks__empty">把图拖进来，就能在画面上涂抹</div>
        ) : (
          <div
            className="qb-marks__stage"
            style={shown ? { width: shown.w, height: shown.h } : undefined}
          >
            <div className="qb-marks__image" ref={imageBoxRef}>
              {url ? (
                <img
                  src={url}
                  alt=""
                  draggable={false}
                  onLoad={(e) =>
                    setNatural({
                      w: e.currentTarget.naturalWidth,
                      h: e.currentTarget.naturalHeight,
                    })
                  }
                />
              ) : null}
              {shown ? (
                <div
                  className="qb-marks__overlay"
                  data-testid="mark-overlay"
                  style={{ cursor }}
                  onPointerDown={onPointerDown}
                  onPointerMove={onPointerMove}
                  onPointerUp={onPointerUp}
                  onPointerCancel={onPointerUp}
                  onPointerLeave={() => setPointer(null)}
                >
                  <svg width={W} height={H} aria-hidden>
                    {regions.map((r) =>
                      isStroke(r) ? (
                        <polyline
                          key={r.id}
                          className="qb-marks__stroke"
                          points={polyline(
                            r.brush.points.length === 1
                              ? [r.brush.points[0], r.brush.points[0]]
                              : r.brush.points,
                          )}
                          fill="none"
                          stroke={colours.stroke}
                          strokeWidth={strokeWidth(r.brush.radiusNorm)}
                          strokeLinecap="round"
                          strokeLinejoin="round"
                        />
                      ) : (
                        <g key={r.id} className="qb-marks__rect">
                          <rect
                            x={r.x * W}
                            y={r.y * H}
                            width={r.w * W}
                            height={r.h * H}
                            fill={colours.fill}
                            stroke={colours.line}
                            strokeWidth={2}
                          />
                          {[
                            [r.x, r.y],
                            [r.x + r.w, r.y],
                            [r.x, r.y + r.h],
                            [r.x + r.w, r.y + r.h],
                          ].map(([cx, cy], i) => (
                            <rect
                              key={i}
                              x={cx * W - 4}
                              y={cy * H - 4}
                              width={8}
                              height={8}
                              fill="#fff"
                              stroke={colours.line}
                              strokeWidth={2}
                            />
                          ))}
                        </g>
                      ),
                    )}
                    {gesture?.kind === "stroke" ? (
                      <polyline
                        points={polyline(
                          gesture.points.length === 1
                            ? [gesture.points[0], gesture.points[0]]
                            : gesture.points,
                        )}
                        fill="none"
                        stroke={gesture.eraser ? ERASER_COLOUR : colours.stroke}
                        strokeWidth={strokeWidth(gesture.radius)}
                        strokeLinecap="round"
                        strokeLinejoin="round"
                      />
                    ) : null}
                    {gesture?.kind === "drag" ? (
                      <rect
                        x={Math.min(gesture.start.x, gesture.end.x) * W}
                        y={Math.min(gesture.start.y, gesture.end.y) * H}
                        width={Math.abs(gesture.end.x - gesture.start.x) * W}
                        height={Math.abs(gesture.end.y - gesture.start.y) * H}
                        fill={colours.fill}
                        stroke={colours.line}
                        strokeWidth={2}
                        strokeDasharray="6 4"
                      />
                    ) : null}
                    {pointer && tool !== "rect" && !space && !disabled ? (
                      <circle
                        className="qb-marks__cursor"
                        cx={pointer.x * W}
                        cy={pointer.y * H}
                        r={radius * W}
                        fill="none"
                        stroke={tool === "eraser" ? "#ef4444" : colours.line}
                        strokeWidth={1.5}
                      />
                    ) : null}
                  </svg>
                </div>
              ) : null}
            </div>
          </div>
        )}
      </div>
      {natural && imagePath ? (
        <div className="qb-marks__line">
          {tool === "eraser" ? <Eraser size={12} aria-hidden /> : null}
          {stageLine(natural, canUndo, canRedo, tool)}
        </div>
      ) : null}
    </div>
  );
}
