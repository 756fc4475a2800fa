// The file list of the tool pages: files come in from window drops and the file dialog, rows can
// be removed and reordered, images open in a viewer.
import { FileText, ImageOff, Loader2, Plus, Upload, X } from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  useEffect,
  useRef,
  useState,
} from "react";

import { convertFileSrc, dialog, windows } from "../../shell-api";
import type { DragDropEvent } from "../../shell-api/window";
import { fileSize } from "../../tasks";
import {
  isOverDropArea,
  moveByOne,
  moveToTarget,
  type Point,
  reorderStarted,
  type ReorderTarget,
  reorderTarget,
  toCssPoint,
  webViewZoom,
} from "./geometry";
import { ImageViewer } from "./ImageViewer";
import {
  type Accept,
  acceptSet,
  dropTitle,
  type FileItem,
  fileItemsFromPaths,
  IMAGE_EXTS,
  isImagePath,
  planAdd,
} from "./items";
import { formatSize } from "./size";
import "./uploader.css";

/** The page's estimate for a row under the pointer: still loading, or the expected bytes. */
export type HoverEstimate = { loading: true } | { loading?: false; bytes: number };

export interface UploaderAction {
  label: string;
  icon?: ReactNode;
  onClick: () => void;
}

export interface FileDropUploaderProps {
  files: readonly FileItem[];
  accept?: Accept;
  multiple?: boolean;
  reorderable?: boolean;
  maxItems?: number;
  /** Thumbnails for images; by default when the accept set takes images or any file. */
  showPreview?: boolean;
  enableImageModal?: boolean;
  disabled?: boolean;
  emptyTitle?: string;
  emptyHint?: string;
  emptySubtitle?: string;
  reorderHint?: string;
  /** In place of "好嘞，正在读文件…" while dropped files are read. */
  preparingHint?: string;
  /** In place of "正在读取文件信息…" while the sizes of added files are read. */
  ingestingHint?: string;
  emptySecondaryAction?: UploaderAction;
  onAdd?: (items: FileItem[]) => void;
  onRemove?: (id: string) => void;
  onReorder?: (ids: string[]) => void;
  hoverEstimate?: (item: FileItem) => HoverEstimate | undefined;
  onHoverEstimateStart?: (item: FileItem) => void;
  showFileList?: boolean;
  fillHeight?: boolean;
  /** The header's count in place of the number of files, its suffix, and what follows them. */
  count?: number;
  countSuffix?: string;
  headerTrailing?: ReactNode;
}

type DragState = "none" | "outside" | "inside";

interface RowDrag {
  id: string;
  pointerId: number;
  start: Point;
  active: boolean;
  target?: ReorderTarget;
}

const STATUS_LABEL: Record<FileItem["status"], string> = {
  ready: "待处理",
  processing: "处理中",
  done: "已完成",
  error: "出错",
};

export function FileDropUploader({
  files,
  accept = "any",
  multiple = true,
  reorderable = false,
  maxItems,
  showPreview,
  enableImageModal = true,
  disabled = false,
  emptyTitle,
  emptyHint,
  emptySubtitle,
  reorderHint,
  preparingHint,
  ingestingHint,
  emptySecondaryAction,
  onAdd,
  onRemove,
  onReorder,
  hoverEstimate,
  onHoverEstimateStart,
  showFileList = true,
  fillHeight = false,
  count,
  countSuffix,
  headerTrailing,
}: FileDropUploaderProps) {
  const set = acceptSet(accept);
  const previews =
    showPreview ?? (set.exts.length === 0 || set.exts.some((e) => IMAGE_EXTS.includes(e)));

  const [message, setMessage] = useState<string | null>(null);
  const [reading, setReading] = useState(0);
  const [dropReading, setDropReading] = useState(false);
  const [drag, setDrag] = useState<DragState>("none");
  const [rowDrag, setRowDragState] = useState<RowDrag | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const [focusId, setFocusId] = useState<string | null>(null);

  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLOListElement>(null);
  const mounted = useRef(true);
  // Paths being read right now count as listed, so a quick second add cannot repeat them.
  const inFlight = useRef(new Set<string>());

  // The row drag as the last pointer event left it: moves and the release can come before any
  // render, and the release must drop where the pointer last was.
  const rowDragNow = useRef<RowDrag | null>(null);
  const setRowDrag = (next: RowDrag | null) => {
    rowDragNow.current = next;
    setRowDragState(next);
  };

  const latest = useRef({ files, set, multiple, maxItems, disabled, onAdd });
  latest.current = { files, set, multiple, maxItems, disabled, onAdd };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  async function addPaths(paths: readonly string[], fromDrop: boolean) {
    const cur = latest.current;
    const plan = planAdd({
      paths,
      accept: cur.set,
      multiple: cur.multiple,
      existing: [...cur.files.map((f) => f.path), ...inFlight.current],
      maxItems: cur.maxItems,
    });
    setMessage(plan.message ?? null);
    if (plan.add.length === 0) return;
    for (const p of plan.add) inFlight.current.add(p);
    setReading((n) => n + 1);
    if (fromDrop) setDropReading(true);
    try {
      const items = await fileItemsFromPaths(plan.add, fileSize);
      if (mounted.current) latest.current.onAdd?.(items);
    } finally {
      for (const p of plan.add) inFlight.current.delete(p);
      if (mounted.current) {
        setReading((n) => n - 1);
        if (fromDrop) setDropReading(false);
      }
    }
  }

  async function pickFiles() {
    if (disabled) return;
    const exts = set.exts;
    const picked = await dialog
      .open({
        multiple,
        filters: exts.length > 0 ? [{ name: set.label, extensions: [...exts] }] : undefined,
      })
      .catch(() => null);
    if (picked === null || !mounted.current) return;
    await addPaths(Array.isArray(picked) ? picked : [picked], false);
  }

  // Window drags: the hint follows the pointer; only a drop released over the uploader counts,
  // as its hint tells the user while the pointer is elsewhere.
  useEffect(() => {
    let over = false;
    const overArea = (position: Point) => {
      const root = rootRef.current;
      if (!root) return false;
      const r = root.getBoundingClientRect();
      const zoom = webViewZoom(document.documentElement);
      const p = toCssPoint(position, window.devicePixelRatio, zoom);
      over = isOverDropArea(p, r, over);
      return over;
    };
    const onEvent = (e: DragDropEvent) => {
      if (latest.current.disabled) {
        over = false;
        setDrag("none");
        return;
      }
      if (e.type === "leave") {
        over = false;
        setDrag("none");
      } else if (e.type === "enter" || e.type === "over") {
        setDrag(overArea(e.position) ? "inside" : "outside");
      } else if (e.type === "drop") {
        const inside = overArea(e.position);
        over = false;
        setDrag("none");
        const paths = Array.isArray(e.paths) ? e.paths.filter((p) => typeof p === "string") : [];
        if (inside && paths.length > 0) void addPaths(paths, true);
      }
    };
    let unlisten: (() => void) | undefined;
    let gone = false;
    void windows
      .getCurrentWindow()
      .onDragDropEvent(onEvent)
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // Keyboard moves re-render the list: the moved row keeps the focus.
  useEffect(() => {
    if (!focusId) return;
    const rows = listRef.current?.querySelectorAll<HTMLElement>("[data-row-id]") ?? [];
    [...rows].find((el) => el.dataset.rowId === focusId)?.focus();
    setFocusId(null);
  }, [files, focusId]);

  const canReorder = reorderable && !disabled && files.length >= 2;

  function onRowPointerDown(e: ReactPointerEvent<HTMLLIElement>, id: string) {
    if (!canReorder || e.button !== 0) return;
    if ((e.target as HTMLElement).closest("button, a, input")) return;
    setRowDrag({
      id,
      pointerId: e.pointerId,
      start: { x: e.clientX, y: e.clientY },
      active: false,
    });
  }

  const rowDragging = rowDrag !== null;
  useEffect(() => {
    if (!rowDragging) return;
    const rows = () =>
      [...(listRef.current?.querySelectorAll<HTMLElement>("[data-row-id]") ?? [])].map((el) => {
        const r = el.getBoundingClientRect();
        return { id: el.dataset.rowId ?? "", top: r.top, bottom: r.bottom };
      });
    const onMove = (e: PointerEvent) => {
      const drag = rowDragNow.current;
      if (!drag || e.pointerId !== drag.pointerId) return;
      const p = { x: e.clientX, y: e.clientY };
      if (!drag.active && !reorderStarted(drag.start, p)) return;
      e.preventDefault();
      const target = reorderTarget(p.y, rows(), drag.target);
      if (drag.active && target?.id === drag.target?.id && target?.before === drag.target?.before)
        return;
      setRowDrag({ ...drag, active: true, target });
    };
    const onUp = (e: PointerEvent) => {
      const drag = rowDragNow.current;
      if (!drag || e.pointerId !== drag.pointerId) return;
      setRowDrag(null);
      if (!drag.active || !drag.target) return;
      const ids = latest.current.files.map((f) => f.id);
      const order = moveToTarget(ids, drag.id, drag.target);
      if (order.some((id, i) => id !== ids[i])) onReorder?.(order);
    };
    const onCancel = () => setRowDrag(null);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
    };
  }, [rowDragging, onReorder]);

  function onRowKeyDown(e: ReactKeyboardEvent<HTMLLIElement>, id: string) {
    if (!canReorder || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
    if (e.target !== e.currentTarget) return;
    e.preventDefault();
    const ids = files.map((f) => f.id);
    const order = moveByOne(ids, id, e.key === "ArrowUp" ? -1 : 1);
    if (order.some((x, i) => x !== ids[i])) {
      setFocusId(id);
      onReorder?.(order);
    }
  }

  const images = previews ? files.filter((f) => isImagePath(f.path)) : [];
  const viewed = viewing !== null ? images[viewing] : undefined;
  useEffect(() => {
    if (viewing !== null && !viewed) setViewing(null);
  }, [viewing, viewed]);

  const busy = reading > 0;
  const readingText = ingestingHint ?? "正在读取文件信息…";
  const messageBar = message && (
    <div className="qb-uploader__message" role="status">
      <span>{message}</span>
      <button
        type="button"
        className="qb-uploader__icon-button"
        aria-label="关闭提示"
        title="关闭提示"
        onClick={() => setMessage(null)}
      >
        <X size={14} />
      </button>
    </div>
  );

  const rootClass = [
    "qb-uploader",
    fillHeight && "qb-uploader--fill",
    disabled && "qb-uploader--disabled",
    drag !== "none" && `qb-uploader--drag-${drag}`,
  ]
    .filter(Boolean)
    .join(" ");

  if (files.length === 0) {
    let title = emptyTitle ?? dropTitle(set);
    let subtitle = emptySubtitle;
    if (dropReading) {
      title = preparingHint ?? "好嘞，正在读文件…";
      subtitle = undefined;
    } else if (drag === "inside") {
      title = "放这儿就对，松手！";
      subtitle = "剩下的交给我";
    } else if (drag === "outside") {
      title = "再往虚线框里挪挪";
      subtitle = "侧栏和按钮那边不算哦";
    }
    const quiet = drag === "none" && !dropReading;
    const pickButton = (className: string) => (
      <button
        type="button"
        className={className}
        disabled={disabled}
        onClick={() => void pickFiles()}
      >
        选择文件
      </button>
    );
    return (
      <div ref={rootRef} className={rootClass}>
        <div className="qb-uploader__zone">
          <span className="qb-uploader__zone-icon" aria-hidden>
            {dropReading ? <Loader2 size={26} className="qb-spin" /> : <Upload size={26} />}
          </span>
          <p className="qb-uploader__zone-title">{title}</p>
          {subtitle && <p className="qb-uploader__zone-subtitle">{subtitle}</p>}
          {quiet &&
            (emptySecondaryAction ? (
              <div className="qb-uploader__zone-actions">
                {pickButton("qb-uploader__button qb-uploader__button--primary")}
                <button
                  type="button"
                  className="qb-uploader__button"
                  disabled={disabled}
                  onClick={emptySecondaryAction.onClick}
                >
                  {emptySecondaryAction.icon}
                  {emptySecondaryAction.label}
                </button>
              </div>
            ) : (
              <p className="qb-uploader__zone-or">或 {pickButton("qb-uploader__link")}</p>
            ))}
          {quiet && emptyHint && <p className="qb-uploader__zone-hint">{emptyHint}</p>}
          {busy && !dropReading && <p className="qb-uploader__reading">{readingText}</p>}
        </div>
        {messageBar}
      </div>
    );
  }

  const compact =
    dropReading || busy
      ? "读文件中"
      : drag === "inside"
        ? "松手，加进来"
        : drag === "outside"
          ? "拖进列表区就行"
          : null;

  return (
    <div ref={rootRef} className={rootClass}>
      <div className="qb-uploader__header">
        <span className="qb-uploader__count">
          {set.label} · {count ?? files.length}
          {countSuffix}
        </span>
        {compact && <span className="qb-uploader__compact-state">{compact}</span>}
        <span className="qb-uploader__header-spacer" />
        {headerTrailing}
        <button
          type="button"
          className="qb-uploader__button"
          disabled={disabled}
          onClick={() => void pickFiles()}
        >
          <Plus size={14} aria-hidden />
          添加
        </button>
      </div>
      {messageBar}
      {busy && <p className="qb-uploader__reading">{readingText}</p>}
      {showFileList && canReorder && (
        <p className="qb-uploader__reorder-hint">{reorderHint ?? "拖拽调整顺序，也可用 ↑↓"}</p>
      )}
      {showFileList && (
        <ol ref={listRef} className="qb-uploader__list">
          {files.map((item, index) => {
            const image = previews && isImagePath(item.path);
            const dragging = rowDrag?.active && rowDrag.id === item.id;
            const target =
              rowDrag?.active && rowDrag.target?.id === item.id ? rowDrag.target : undefined;
            const rowClass = [
              "qb-uploader__row",
              canReorder && "qb-uploader__row--reorderable",
              dragging && "qb-uploader__row--dragging",
              target &&
                (target.before ? "qb-uploader__row--drop-before" : "qb-uploader__row--drop-after"),
            ]
              .filter(Boolean)
              .join(" ");
            return (
              <li
                key={item.id}
                data-row-id={item.id}
                className={rowClass}
                tabIndex={canReorder ? 0 : undefined}
                aria-label={canReorder ? `${index + 1}. ${item.name}` : undefined}
                onPointerDown={(e) => onRowPointerDown(e, item.id)}
                onKeyDown={(e) => onRowKeyDown(e, item.id)}
                onMouseEnter={() => {
                  setHovered(item.id);
                  onHoverEstimateStart?.(item);
                }}
                onMouseLeave={() => setHovered((h) => (h === item.id ? null : h))}
              >
                <span className="qb-uploader__position">{index + 1}</span>
                {image ? (
                  <Thumbnail
                    item={item}
                    onOpen={
                      enableImageModal
                        ? () => setViewing(images.findIndex((f) => f.id === item.id))
                        : undefined
                    }
                  />
                ) : (
                  <span className="qb-uploader__file-icon" aria-hidden>
                    <FileText size={18} />
                  </span>
                )}
                <div className="qb-uploader__row-main">
                  <div className="qb-uploader__row-title">
                    <span className="qb-uploader__name" title={item.name}>
                      {item.name}
                    </span>
                    {hovered === item.id && (
                      <Estimate item={item} estimate={hoverEstimate?.(item)} />
                    )}
                  </div>
                  <RowDetail item={item} />
                  <div className="qb-uploader__path" title={item.path}>
                    {item.path}
                  </div>
                </div>
                <span
                  className={`qb-uploader__dot qb-uploader__dot--${item.status}`}
                  role="img"
                  aria-label={STATUS_LABEL[item.status]}
                  title={STATUS_LABEL[item.status]}
                />
                <button
                  type="button"
                  className="qb-uploader__remove"
                  disabled={disabled}
                  onClick={() => onRemove?.(item.id)}
                >
                  移除
                </button>
              </li>
            );
          })}
        </ol>
      )}
      {viewed && viewing !== null && (
        <ImageViewer
          name={viewed.name}
          src={convertFileSrc(viewed.path)}
          position={viewing + 1}
          count={images.length}
          onMove={(by) =>
            setViewing((v) => Math.min(images.length - 1, Math.max(0, (v ?? 0) + by)))
          }
          onClose={() => setViewing(null)}
        />
      )}
    </div>
  );
}

function Thumbnail({ item, onOpen }: { item: FileItem; onOpen?: () => void }) {
  // A fixed box and lazy, off-thread decoding: a long list of large photos stays light.
  const [failed, setFailed] = useState(false);
  const img = failed ? (
    <ImageOff size={18} aria-hidden />
  ) : (
    <img
      src={convertFileSrc(item.path)}
      alt=""
      loading="lazy"
      decoding="async"
      onError={() => setFailed(true)}
    />
  );
  if (!onOpen) return <span className="qb-uploader__thumb">{img}</span>;
  return (
    <button
      type="button"
      className="qb-uploader__thumb qb-uploader__thumb--zoom"
      title="点击放大预览"
      aria-label={`点击放大预览 ${item.name}`}
      onClick={onOpen}
    >
      {img}
    </button>
  );
}

function Estimate({ item, estimate }: { item: FileItem; estimate?: HoverEstimate }) {
  if (!estimate) return null;
  if (estimate.loading) {
    return (
      <span className="qb-uploader__estimate">
        <Loader2 size={12} className="qb-spin" aria-hidden />
        预估
      </span>
    );
  }
  const saved = item.size > 0 && estimate.bytes < item.size ? 1 - estimate.bytes / item.size : 0;
  const title = saved > 0 ? `预计可减 ${Math.round(saved * 100)}%` : "预计压缩后体积";
  return (
    <span className="qb-uploader__estimate" title={title}>
      {formatSize(estimate.bytes)}
    </span>
  );
}

function RowDetail({ item }: { item: FileItem }) {
  if (item.error) return <div className="qb-uploader__error">{item.error}</div>;
  if (item.status === "processing") return <div className="qb-uploader__detail">分析中…</div>;
  return (
    <div className="qb-uploader__detail">
      {formatSize(item.size)}
      {item.pageCount !== undefined && ` · ${item.pageCount} 页`}
    </div>
  );
}
