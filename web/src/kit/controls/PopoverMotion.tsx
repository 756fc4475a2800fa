import { useEffect, useState, type ReactNode } from "react";

import "./controls.css";

export type PopoverOrigin = "top-left" | "top-right" | "bottom-left" | "bottom-right";

export interface PopoverMotionProps {
  open: boolean;
  /** The corner the popover grows from (the one next to its trigger). */
  origin?: PopoverOrigin;
  children: ReactNode;
  className?: string;
}

const CLOSE_MS = 280;

/** Grows a popover out of its corner when opened and shrinks it away before unmounting it. */
export function PopoverMotion({
  open,
  origin = "top-left",
  children,
  className,
}: PopoverMotionProps) {
  const [mounted, setMounted] = useState(open);
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (open) {
      setMounted(true);
      // One frame in the closed state first, so the opening transition has a start.
      const frame = requestAnimationFrame(() => setShown(true));
      return () => cancelAnimationFrame(frame);
    }
    setShown(false);
    const timer = setTimeout(() => setMounted(false), CLOSE_MS);
    return () => clearTimeout(timer);
  }, [open]);

  if (!mounted) return null;
  const classes = ["qb-popover", `qb-popover--${origin}`];
  if (shown && open) classes.push("qb-popover--open");
  if (className) classes.push(className);
  return <div className={classes.join(" ")}>{children}</div>;
}
