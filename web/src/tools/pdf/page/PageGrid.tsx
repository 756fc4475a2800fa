// The page cards: a virtual grid that renders only the rows in view (and three beyond), loads
// thumbnails for what it renders, reorders by drag and tells clicks from double clicks.
import { Loader2, X } from "lucide-react";
import {
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";

import { capturePointer } from "./PagePreview";
import type { ThumbnailStore } from "./thumbnails";

export const CARD_WIDTH = 108;
export const CARD_GAP = 8;
export const ROW_HEIGHT = 172;
export const OVERSCAN_ROWS = 3;
export const FIRST_LOADED = 36;
export const DRAG_START_PX = 6;
export const CLICK_DELAY_MS = 220;

export interface PageCard {
  id: string;
  path: string;
  /** From 1. */
  pageNumber: number;
  label: ReactNode;
  footer?: ReactNode;
  selected?: boolean;
  removable?: boolean;
}

export interface PageGridProps {
  cards: readonly PageCard[];
  thumbs: ThumbnailStore;
  header: ReactNode;
  hint?: ReactNode;
  /** Reordering by drag; absent for fixed grids. */
  onMove?: (id: string, target: { id: string; before: boolean }) => void;
  onRemove?: (id: string) => void;
  /** A click (after the double-click wait when `onDoubleClick` is given). */
  onClick?: (index: number, shift: boolean) => void;
  onDoubleClick?: (index: number) => void;
}

/** Columns that fit a width. */
export const columnsFor = (width: number) =>
  Math.max(1, Math.floor((width + CARD_GAP) / (CARD_WIDTH + CARD_GAP)));

/** The first and last card index to render for a scroll position. */
export function visibleRange(
  scrollTop: number,
  height: number,
  columns: number,
  count: number,
): [number, number] {
  const firstRow = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN_ROWS);
  const lastRow = Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN_ROWS;
  return [Math.min(count, firstRow * columns), Math.min(count, (lastRow + 1) * columns)];
}

interface Drag {
  id: string;
  pointerId: number;
  x: number;
  y: number;
  active: boolean;
  target?: { id: string; before: boolean };
}

export function PageGrid({
  cards,
  thumbs,
  header,
  hint,
  onMove,
  onRemove,
  onClick,
  onDoubleClick,
}: PageGridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, width: 600, height: 600 });
  const [drag, setDrag] = useState<Drag | null>(null);
  const clickTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () =>
      setView({ top: el.scrollTop, width: el.clientWidth, height: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useEffect(() => () => clearTimeout(clickTimer.current ?? undefined), []);

  const columns = columnsFor(view.width);
  const [from, to] = visibleRange(view.top, view.height, columns, cards.length);
  const shown = cards.slice(from, to);
  const rows = Math.ceil(cards.length / columns);

  const wantKey = `${Math.min(from, FIRST_LOADED)}-${Math.max(to, Math.min(FIRST_LOADED, cards.length))}:${cards.map((c) => c.id).join(",")}`;
  useEffect(() => {
    const want = cards.slice(0, Math.min(FIRST_LOADED, cards.length)).concat(shown);
    thumbs.request(want.map((c) => ({ path: c.path, pageNumber: c.pageNumber })));
    // The key stands for the cards in view.
  }, [wantKey, thumbs.request, thumbs.version]);

  const targetAt = (x: number, y: number): Drag["target"] => {
    const el = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-card-id]");
    if (!el) return undefined;
    const r = el.getBoundingClientRect();
    return { id: el.dataset.cardId!, before: x < r.left + r.width / 2 };
  };

  const down = (e: ReactPointerEvent, id: string) => {
    if (e.button !== 0 || !onMove) return;
    if ((e.target as HTMLElement).closest("button")) return;
    setDrag({ id, pointerId: e.pointerId, x: e.clientX, y: e.clientY, active: false });
  };
  const move = (e: ReactPointerEvent) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const far = Math.hypot(e.clientX - drag.x, e.clientY - drag.y) >= DRAG_START_PX;
    if (!drag.active && !far) return;
    if (!drag.active) capturePointer(e.currentTarget as HTMLElement, e.pointerId);
    const target = targetAt(e.clientX, e.clientY);
    setDrag({ ...drag, active: true, target: target?.id === drag.id ? undefined : target });
  };
  const up = (e: ReactPointerEvent) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    if (drag.active && drag.target) onMove?.(drag.id, drag.target);
    setDrag(null);
  };

  const click = (e: React.MouseEvent, index: number) => {
    if (drag?.active) return;
    if (!onDoubleClick) {
      onClick?.(index, e.shiftKey);
      return;
    }
    const shift = e.shiftKey;
    if (e.detail >= 2) {
      clearTimeout(clickTimer.current ?? undefined);
      clickTimer.current = null;
      onDoubleClick(index);
      return;
    }
    clearTimeout(clickTimer.current ?? undefined);
    clickTimer.current = setTimeout(() => {
      clickTimer.current = null;
      onClick?.(index, shift);
    }, CLICK_DELAY_MS);
  };

  return (
    <div className="qb-pdf-grid">
      <div className="qb-pdf-grid__head">{header}</div>
      <div
        className="qb-pdf-grid__scroll"
        ref={scroller}
        onScroll={(e) => {
          // Read now: the event's target is gone by the time the update runs. Only a change of
          // the rendered rows re-renders the grid.
          const top = e.currentTarget.scrollTop;
          setView((v) =>
            Math.floor(v.top / ROW_HEIGHT) === Math.floor(top / ROW_HEIGHT) ? v : { ...v, top },
          );
        }}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={() => setDrag(null)}
      >
        <div
          className="qb-pdf-grid__space"
          style={{ height: rows * ROW_HEIGHT, width: columns * (CARD_WIDTH + CARD_GAP) - CARD_GAP }}
        >
          {shown.map((card, i) => {
            const index = from + i;
            const row = Math.floor(index / columns);
            const col = index % columns;
            const thumb = thumbs.get(card.path, card.pageNumber);
            const target = drag?.active && drag.target?.id === card.id ? drag.target : undefined;
            return (
              <div
                key={card.id}
                className="qb-pdf-card"
                data-card-id={card.id}
                data-selected={card.selected || undefined}
                data-dragging={(drag?.active && drag.id === card.id) || undefined}
                data-drop={target ? (target.before ? "before" : "after") : undefined}
                style={{ top: row * ROW_HEIGHT, left: col * (CARD_WIDTH + CARD_GAP) }}
                onPointerDown={(e) => down(e, card.id)}
                onClick={(e) => click(e, index)}
                role="button"
                tabIndex={0}
                onKeyDown={(e) => {
                  if (e.key === "Enter") (onDoubleClick ?? onClick)?.(index, false);
                }}
              >
                <div className="qb-pdf-card__thumb">
                  {thumb?.dataUrl ? (
                    <img src={thumb.dataUrl} alt="" draggable={false} />
                  ) : thumb?.error ? (
                    <span className="qb-pdf-card__error">{thumb.error}</span>
                  ) : (
                    <Loader2 className="qb-spin" size={16} aria-hidden />
                  )}
                  {thumb?.isLikelyBlank ? (
                    <span className="qb-pdf-card__blank">疑似空白</span>
                  ) : null}
                  {card.removable && onRemove ? (
                    <button
                      type="button"
                      className="qb-pdf-card__remove"
                      title="删除这一页"
                      aria-label="删除这一页"
                      onClick={(e) => {
                        e.stopPropagation();
                        onRemove(card.id);
                      }}
                    >
                      <X size={12} aria-hidden />
                    </button>
                  ) : null}
                </div>
                <div className="qb-pdf-card__label">{card.label}</div>
                {card.footer ? <div className="qb-pdf-card__footer">{card.footer}</div> : null}
              </div>
            );
          })}
        </div>
      </div>
      {hint ? <div className="qb-pdf-grid__hint">{hint}</div> : null}
    </div>
  );
}
