// A modal panel over a dimmed page. Without a close handler it can only be left through its own
// content (a choice that must be made).
import { type ReactNode, useEffect, useId, useRef, useState } from "react";
import { createPortal } from "react-dom";

import "./dialog.css";

export interface DialogFrameProps {
  open: boolean;
  onClose?: () => void;
  title?: ReactNode;
  /** The dialog's name when it shows no title. */
  ariaLabel?: string;
  children: ReactNode;
  className?: string;
}

// Frames open at once, newest last: Escape belongs to the top one only.
const openFrames: symbol[] = [];

/** While a dialog is open the page behind it takes no shortcuts. */
export const anyDialogOpen = (): boolean => openFrames.length > 0;

// Matches --qb-duration-modal-fade: the frame stays mounted while it fades out.
const EXIT_MS = 280;

export function DialogFrame({
  open,
  onClose,
  title,
  ariaLabel,
  children,
  className,
}: DialogFrameProps) {
  const [mounted, setMounted] = useState(open);
  const panelRef = useRef<HTMLDivElement>(null);
  const pressedOnBackdrop = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const titleId = useId();
  // Taken while rendering: content that focuses itself on mount does so before any effect here.
  const restoreFocus = useRef<Element | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) restoreFocus.current = document.activeElement;
  wasOpen.current = open;

  useEffect(() => {
    if (open) {
      setMounted(true);
      return;
    }
    const timer = setTimeout(() => setMounted(false), EXIT_MS);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const me = Symbol("dialog");
    openFrames.push(me);
    const before = restoreFocus.current as HTMLElement | null;
    // Content that focused itself on mount (a name field) keeps the focus.
    const panel = panelRef.current;
    if (panel && !panel.contains(document.activeElement)) panel.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.isComposing || openFrames[openFrames.length - 1] !== me) return;
      // The page's own Escape handling (going back) must not see a key meant for the dialog.
      e.preventDefault();
      e.stopPropagation();
      closeRef.current?.();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      openFrames.splice(openFrames.indexOf(me), 1);
      if (before?.isConnected) before.focus?.({ preventScroll: true });
    };
  }, [open]);

  if (!mounted && !open) return null;

  return createPortal(
    <div
      className="qb-dialog-backdrop"
      data-state={open ? "open" : "closed"}
      onPointerDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        // A press that began inside the panel (selecting text, say) never closes it.
        const fromBackdrop = pressedOnBackdrop.current && e.target === e.currentTarget;
        pressedOnBackdrop.current = false;
        if (fromBackdrop && open) onClose?.();
      }}
    >
      <div
        ref={panelRef}
        className={className ? `qb-dialog-panel ${className}` : "qb-dialog-panel"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        aria-label={title ? undefined : ariaLabel}
        tabIndex={-1}
      >
        {title ? (
          <h2 id={titleId} className="qb-dialog-title">
            {title}
          </h2>
        ) : null}
        {children}
      </div>
    </div>,
    document.body,
  );
}
