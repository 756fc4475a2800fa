// The full-window card shown while files are dragged over the home view.
import { useEffect, useRef, useState } from "react";

import type { DragDropEvent, Position } from "../shell-api/window";
import { isOverDropArea, toCssPoint, webViewZoom } from "../kit/uploader/geometry";
import { droppedPaths } from "./drop-target";

export function HomeDropOverlay({
  active,
  subscribe,
  onPaths,
}: {
  active: boolean;
  subscribe: (handler: (e: DragDropEvent) => void) => Promise<() => void>;
  onPaths: (paths: string[]) => void;
}) {
  const [shown, setShown] = useState(false);
  const [over, setOver] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const overRef = useRef(false);
  const onPathsRef = useRef(onPaths);
  onPathsRef.current = onPaths;

  useEffect(() => {
    if (!active) return;
    let gone = false;
    let unlisten: (() => void) | undefined;
    const setPointer = (position: Position) => {
      const box = card.current?.getBoundingClientRect();
      if (!box) return;
      const zoom = webViewZoom(document.documentElement);
      const p = toCssPoint(position, globalThis.devicePixelRatio ?? 1, zoom);
      overRef.current = isOverDropArea(p, box, overRef.current);
      setOver(overRef.current);
    };
    const reset = () => {
      overRef.current = false;
      setOver(false);
      setShown(false);
    };
    subscribe((e) => {
      if (gone) return;
      switch (e.type) {
        case "enter":
          setShown(true);
          setPointer(e.position);
          break;
        case "over":
          setPointer(e.position);
          break;
        case "leave":
          reset();
          break;
        case "drop":
          reset();
          // A drop anywhere on home counts; the card only says where it feels right.
          onPathsRef.current(droppedPaths(e));
          break;
      }
    }).then(
      (u) => (gone ? u() : (unlisten = u)),
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
      reset();
    };
  }, [active, subscribe]);

  if (!active) return null;
  return (
    <div className={`qb-drop-overlay${shown ? " is-shown" : ""}`} aria-hidden={!shown}>
      <div ref={card} className={`qb-drop-card${over ? " is-over" : ""}`}>
        <strong>{over ? "放这就对了，松手！" : "把文件拖进来吧"}</strong>
        <span>{over ? "接下来的事交给我来办" : "我会帮你挑出最合适的工具"}</span>
      </div>
    </div>
  );
}
