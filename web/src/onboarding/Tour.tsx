// A spotlight tour: one step at a time, its target ringed over a dimmed page.
import { X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";

import { highlightRect, type PanelPosition, placePanel, type Rect } from "./tour-placement";
import type { TourStep } from "./tours";
import "./onboarding.css";

export interface TourProps {
  open: boolean;
  steps: readonly TourStep[];
  /** Skipped: Escape, a click outside or 跳过. */
  onClose: () => void;
  onFinish: () => void;
}

interface Layout {
  target: Rect | null;
  panel: PanelPosition;
}

function measure(step: TourStep): Layout {
  const el = step.target ? document.querySelector(`[data-guide="${step.target}"]`) : null;
  const r = el?.getBoundingClientRect();
  const target =
    r && r.width > 0 ? { top: r.top, left: r.left, width: r.width, height: r.height } : null;
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  return { target, panel: placePanel(target, step.placement, viewport) };
}

export function Tour({ open, steps, onClose, onFinish }: TourProps) {
  const [index, setIndex] = useState(0);
  const [layout, setLayout] = useState<Layout | null>(null);
  const step = steps[Math.min(index, steps.length - 1)];
  const last = index >= steps.length - 1;

  useEffect(() => {
    if (open) setIndex(0);
  }, [open]);

  const place = useCallback(() => step && setLayout(measure(step)), [step]);

  useLayoutEffect(() => {
    if (!open || !step) return;
    const el = step.target ? document.querySelector(`[data-guide="${step.target}"]`) : null;
    el?.scrollIntoView({ block: "nearest" });
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open, step, place]);

  const next = useCallback(() => (last ? onFinish() : setIndex((i) => i + 1)), [last, onFinish]);
  const back = useCallback(() => setIndex((i) => Math.max(0, i - 1)), []);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
      else if (e.key === "Enter" || e.key === "ArrowRight") next();
      else if (e.key === "ArrowLeft") back();
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, next, back, onClose]);

  if (!open || !step || !layout) return null;
  const ring = layout.target && !layout.panel.centred ? highlightRect(layout.target) : null;
  const panelStyle = layout.panel.centred
    ? undefined
    : { top: layout.panel.top, left: layout.panel.left };

  return createPortal(
    <div
      className="qb-tour"
      data-centred={layout.panel.centred || undefined}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      {ring && <div className="qb-tour-ring" style={ring} aria-hidden />}
      <div
        className="qb-tour-panel"
        role="dialog"
        aria-label={step.title}
        data-step={step.id}
        style={panelStyle}
      >
        <header>
          <span className="qb-tour-count">
            {index + 1} / {steps.length}
          </span>
          <button type="button" className="qb-tour-skip" onClick={onClose}>
            跳过
            <X size={12} aria-hidden />
          </button>
        </header>
        <h2>{step.title}</h2>
        <p>{step.description}</p>
        <footer>
          {index > 0 && (
            <button type="button" className="qb-tour-back" onClick={back}>
              上一步
            </button>
          )}
          <button type="button" className="qb-tour-next" onClick={next}>
            {last ? "知道了" : "下一步"}
          </button>
        </footer>
      </div>
    </div>,
    document.body,
  );
}
