// The large page viewer over the page: one sharp page at a time, its neighbours rendered ahead,
// zoom, keys and swipes; the keyboard stays inside until it closes.
import { ChevronLeft, ChevronRight, Minus, Plus, X } from "lucide-react";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { createPortal } from "react-dom";

import { createLargePreviewCache, type RenderLarge } from "./large-preview";
import {
  rotationTransform,
  stepZoom,
  swipeDirection,
  targetIndex,
  VIEWER_ZOOM,
  viewerKeyAction,
  viewerTitle,
} from "./viewer-model";
// The image viewer's round buttons, shared.
import "../../../kit/uploader/uploader.css";
import "./preview.css";

export interface ViewerPage {
  path: string;
  /** From 1. */
  pageNumber: number;
  title: string;
  thumbnail?: string | null;
  /** A preview turn in degrees (0, 90, 180, 270). */
  rotation?: number;
}

export interface PageViewerProps {
  pages: ViewerPage[];
  /** The page shown first, from 0. */
  startIndex: number;
  onClose: () => void;
  onIndexChange?: (index: number) => void;
  /** Replaces the footer's usage line. */
  hint?: string;
  /** The sharp renderer; the real one unless a test swaps it. */
  render?: RenderLarge;
}

export const VIEWER_HINT = "← → / 左右滑动切换 · Ctrl + 滚轮缩放 · Esc 关闭";

type Sharp = { key: string; url?: string; error?: string };

const keyOf = (p: ViewerPage | undefined) => (p ? `${p.path}\u0000${p.pageNumber}` : "");

const FOCUSABLE = 'button:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

export function PageViewer({
  pages,
  startIndex,
  onClose,
  onIndexChange,
  hint = VIEWER_HINT,
  render,
}: PageViewerProps) {
  const count = pages.length;
  const [index, setIndex] = useState(() => Math.min(Math.max(0, startIndex), count - 1));
  const [zoom, setZoom] = useState(100);
  const [sharp, setSharp] = useState<Sharp>({ key: "" });
  const [stage, setStage] = useState({ width: 0, height: 0 });
  const [aspect, setAspect] = useState<number | null>(null);
  const cache = useMemo(() => createLargePreviewCache(render), [render]);
  const rootRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const latest = useRef({ onClose, onIndexChange, index, count });
  latest.current = { onClose, onIndexChange, index, count };
  // Taken while rendering, before anything inside takes the focus.
  const returnFocus = useRef<Element | null>(null);
  if (returnFocus.current === null) returnFocus.current = document.activeElement ?? document.body;

  const page = pages[index] as ViewerPage | undefined;
  const pageKey = keyOf(page);

  const go = (to: number) => {
    const next = Math.min(Math.max(0, to), latest.current.count - 1);
    if (next === latest.current.index) return;
    setIndex(next);
    latest.current.onIndexChange?.(next);
  };
  const goRef = useRef(go);
  goRef.current = go;

  // The current page first, then its neighbours into the same cache.
  useEffect(() => {
    if (!page?.path) return;
    let live = true;
    const ready = cache.peek(page.path, page.pageNumber);
    setSharp(ready ? { key: pageKey, url: ready } : { key: pageKey });
    cache
      .load(page.path, page.pageNumber)
      .then((url) => live && setSharp({ key: pageKey, url }))
      .catch((e: unknown) => {
        const error = e instanceof Error && e.message ? e.message : "高清预览失败";
        if (live) setSharp({ key: pageKey, error });
      })
      .finally(() => {
        if (!live) return;
        for (const n of [pages[index + 1], pages[index - 1]]) {
          if (n?.path) cache.load(n.path, n.pageNumber).catch(() => {});
        }
      });
    return () => {
      live = false;
    };
  }, [cache, pageKey]);

  useEffect(() => {
    closeRef.current?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing) return;
      if (e.key === "Tab") {
        keepFocusInside(e, rootRef.current);
        return;
      }
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const action = viewerKeyAction(e.key);
      if (!action) return;
      // Captured and kept: the page below must not act on the same key (Escape going back).
      e.preventDefault();
      e.stopPropagation();
      const { index, count } = latest.current;
      if (action.kind === "close") latest.current.onClose();
      else if (action.kind === "go") goRef.current(targetIndex(action.to, index, count));
      else setZoom((z) => stepZoom(z, action.direction, VIEWER_ZOOM));
    };
    // Focus that escapes (a click on the page behind through devtools, a script) comes back.
    const onFocusIn = (e: FocusEvent) => {
      const root = rootRef.current;
      if (root && e.target instanceof Node && !root.contains(e.target)) {
        closeRef.current?.focus({ preventScroll: true });
      }
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    const back = returnFocus.current as HTMLElement | null;
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      if (back?.isConnected) back.focus?.({ preventScroll: true });
    };
  }, []);

  // Ctrl with the wheel zooms; React's wheel listener is passive, so this one is added by hand.
  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      setZoom((z) => stepZoom(z, e.deltaY < 0 ? 1 : -1, VIEWER_ZOOM));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const measure = () => setStage({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const swipeStart = useRef<{ x: number; y: number } | null>(null);
  const swiped = useRef(false);
  const onPointerDown = (e: ReactPointerEvent) => {
    swipeStart.current = { x: e.clientX, y: e.clientY };
    swiped.current = false;
  };
  const onPointerUp = (e: ReactPointerEvent) => {
    const start = swipeStart.current;
    swipeStart.current = null;
    if (!start) return;
    const direction = swipeDirection(e.clientX - start.x, e.clientY - start.y);
    if (direction === 0) return;
    swiped.current = true;
    go(index + direction);
  };

  // A page rendered ahead shows at once, before the effect above has caught up.
  const ahead = page?.path ? cache.peek(page.path, page.pageNumber) : undefined;
  const current = sharp.key === pageKey ? sharp : { key: pageKey, url: ahead };
  const shown = current.url ?? page?.thumbnail ?? null;
  let status: string | null = null;
  if (!page?.path && !page?.thumbnail) status = "无法预览此页";
  else if (current.error) status = current.error;
  else if (!current.url) status = page?.thumbnail ? "正在切换高清…" : "正在加载高清预览…";

  const fitted = fittedWidth(stage, aspect);
  const imageStyle = {
    width: fitted ? `${(fitted * zoom) / 100}px` : undefined,
    transform: rotationTransform(page?.rotation),
  };
  const title = viewerTitle(page?.title ?? "", index, count);

  return createPortal(
    <div
      ref={rootRef}
      className="qb-page-viewer"
      role="dialog"
      aria-modal="true"
      aria-label={title}
      onPointerDown={onPointerDown}
      onPointerUp={onPointerUp}
      onPointerCancel={() => (swipeStart.current = null)}
      onClick={(e) => {
        // Portalled events still bubble to the caller's components: none of them is meant there.
        e.stopPropagation();
        const outside =
          e.target === e.currentTarget || (e.target as HTMLElement).dataset?.outside === "true";
        if (outside && !swiped.current) onClose();
        swiped.current = false;
      }}
      onKeyDown={(e: ReactKeyboardEvent) => e.stopPropagation()}
    >
      <div className="qb-page-viewer__bar">
        <span className="qb-page-viewer__title" title={title}>
          {title}
        </span>
        <div className="qb-page-viewer__zoom">
          <button
            type="button"
            className="qb-viewer__button"
            title="缩小"
            aria-label="缩小"
            disabled={zoom <= VIEWER_ZOOM.min}
            onClick={() => setZoom((z) => stepZoom(z, -1, VIEWER_ZOOM))}
          >
            <Minus size={16} />
          </button>
          <span className="qb-page-viewer__percent" aria-live="polite">
            {zoom}%
          </span>
          <button
            type="button"
            className="qb-viewer__button"
            title="放大"
            aria-label="放大"
            disabled={zoom >= VIEWER_ZOOM.max}
            onClick={() => setZoom((z) => stepZoom(z, 1, VIEWER_ZOOM))}
          >
            <Plus size={16} />
          </button>
        </div>
        <button
          ref={closeRef}
          type="button"
          className="qb-viewer__button"
          title="关闭 (Esc)"
          aria-label="关闭"
          onClick={onClose}
        >
          <X size={18} />
        </button>
      </div>
      <div ref={stageRef} className="qb-page-viewer__stage" data-outside="true">
        <div className="qb-page-viewer__frame" data-outside="true">
          {shown ? (
            <img
              className="qb-page-viewer__image"
              src={shown}
              alt={page?.title ?? ""}
              draggable={false}
              style={imageStyle}
              onLoad={(e) => {
                const img = e.currentTarget;
                if (img.naturalWidth > 0) setAspect(img.naturalWidth / img.naturalHeight);
              }}
            />
          ) : null}
        </div>
        {status ? (
          <div className="qb-page-viewer__status" role="status">
            {status}
          </div>
        ) : null}
      </div>
      {count > 1 ? (
        <>
          <button
            type="button"
            className="qb-viewer__button qb-viewer__nav qb-viewer__nav--prev"
            title="上一页"
            aria-label="上一页"
            disabled={index <= 0}
            onClick={() => go(index - 1)}
          >
            <ChevronLeft size={24} />
          </button>
          <button
            type="button"
            className="qb-viewer__button qb-viewer__nav qb-viewer__nav--next"
            title="下一页"
            aria-label="下一页"
            disabled={index >= count - 1}
            onClick={() => go(index + 1)}
          >
            <ChevronRight size={24} />
          </button>
        </>
      ) : null}
      <div className="qb-page-viewer__footer">{hint}</div>
    </div>,
    document.body,
  );
}

/** The width at which the page fits the stage whole, before zoom. */
function fittedWidth(stage: { width: number; height: number }, aspect: number | null) {
  if (!aspect || stage.width <= 0 || stage.height <= 0) return null;
  return Math.floor(Math.min(stage.width, stage.height * aspect));
}

function keepFocusInside(e: KeyboardEvent, root: HTMLElement | null) {
  if (!root) return;
  const items = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  const at = document.activeElement;
  if (e.shiftKey && (at === first || !root.contains(at))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (at === last || !root.contains(at))) {
    e.preventDefault();
    first.focus();
  }
}
