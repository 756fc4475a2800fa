// A box the user drags around the window: clamped inside it, clamped again when it resizes, and
// remembered for the session once a drag ends.
import {
  type PointerEvent as ReactPointerEvent,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";

import { type Point, readPosition, savePosition } from "./records";

type Area = { width: number; height: number };

const windowArea = (): Area => ({ width: window.innerWidth, height: window.innerHeight });

export function useDragPosition(options: {
  storageKey: string;
  initial(area: Area): Point;
  clamp(p: Point, area: Area): Point;
  /** Pixels the pointer must travel before the box follows; 0 follows at once. */
  threshold: number;
}) {
  const { storageKey, initial, clamp, threshold } = options;
  const [pos, setPos] = useState<Point>(() =>
    clamp(readPosition(storageKey) ?? initial(windowArea()), windowArea()),
  );
  const posRef = useRef(pos);
  posRef.current = pos;

  useEffect(() => {
    const onResize = () => setPos((p) => clamp(p, windowArea()));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [clamp]);

  const onPointerDown = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
      const start = { x: e.clientX, y: e.clientY };
      const from = posRef.current;
      let dragging = threshold === 0;
      const move = (ev: PointerEvent) => {
        const dx = ev.clientX - start.x;
        const dy = ev.clientY - start.y;
        if (!dragging && Math.hypot(dx, dy) < threshold) return;
        dragging = true;
        const next = clamp({ x: from.x + dx, y: from.y + dy }, windowArea());
        posRef.current = next;
        setPos(next);
      };
      const up = () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        window.removeEventListener("pointercancel", up);
        if (dragging && (posRef.current.x !== from.x || posRef.current.y !== from.y))
          savePosition(storageKey, posRef.current);
      };
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
      window.addEventListener("pointercancel", up);
    },
    [clamp, storageKey, threshold],
  );

  return { pos, onPointerDown };
}
