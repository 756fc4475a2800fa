// A large view of one image of the list, with its neighbours a key press away.
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { useEffect, useRef } from "react";

export interface ImageViewerProps {
  name: string;
  src: string;
  /** From 1. */
  position: number;
  count: number;
  onMove: (by: -1 | 1) => void;
  onClose: () => void;
}

export function ImageViewer({ name, src, position, count, onMove, onClose }: ImageViewerProps) {
  const latest = useRef({ onMove, onClose });
  latest.current = { onMove, onClose };
  const closeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    closeRef.current?.focus();
    // Captured first and kept here, so that Escape closes the viewer and not the page below.
    const onKey = (e: KeyboardEvent) => {
      const act =
        e.key === "Escape"
          ? () => latest.current.onClose()
          : e.key === "ArrowLeft"
            ? () => latest.current.onMove(-1)
            : e.key === "ArrowRight"
              ? () => latest.current.onMove(1)
              : undefined;
      if (!act) return;
      e.preventDefault();
      e.stopPropagation();
      act();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <div
      className="qb-viewer"
      role="dialog"
      aria-modal="true"
      aria-label={name}
      onClick={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="qb-viewer__bar">
        <span className="qb-viewer__name" title={name}>
          {name}
        </span>
        <span className="qb-viewer__position">
          {position} / {count}
        </span>
        <button
          ref={closeRef}
          type="button"
          className="qb-viewer__button"
          title="关闭 (Esc)"
          aria-label="关闭 (Esc)"
          onClick={onClose}
        >
          <X size={18} />
        </button>
      </div>
      <button
        type="button"
        className="qb-viewer__button qb-viewer__nav qb-viewer__nav--prev"
        title="上一张"
        aria-label="上一张"
        disabled={position <= 1}
        onClick={() => onMove(-1)}
      >
        <ChevronLeft size={24} />
      </button>
      <img className="qb-viewer__image" src={src} alt={name} decoding="async" />
      <button
        type="button"
        className="qb-viewer__button qb-viewer__nav qb-viewer__nav--next"
        title="下一张"
        aria-label="下一张"
        disabled={position >= count}
        onClick={() => onMove(1)}
      >
        <ChevronRight size={24} />
      </button>
    </div>
  );
}
