// 阿帆 inside the main window: dragged, flung, clicked for a tip, idle on the home page.
import { useEffect, useRef, useState } from "react";

import { defaultSeams } from "../app/seams";
import { pickFolderWatchEmptyTip } from "../folder-watch/activity";
import { settingsStore } from "../settings";
import { useSettings } from "../settings/use-settings";
import { currentViewStore } from "../workspace/current-view";
import {
  chooseTip,
  CLICK_MOODS,
  festivalLines,
  type LineMemory,
  pick,
  type Random,
  WINDOW_IDLE_EVERY_MS,
  windowIdleTurn,
} from "./chatter";
import { eyeOffset } from "./eyes";
import { FLING_LINES, mascotGreeting, type MascotMood } from "./lines";
import { MascotFigure } from "./MascotFigure";

const SIZE = 52;
const DEFAULT_RIGHT = 24;
const DEFAULT_BOTTOM = 92;
const DRAG_THRESHOLD = 6;
const FLING_SPEED = 0.8; // px per ms
const FLING_GAP_MS = 1600;
const BUBBLE_WIDTH = 208;
const BUBBLE_GAP = 8;

interface Point {
  x: number;
  y: number;
}

export function clampInWindow(p: Point, width: number, height: number): Point {
  return {
    x: Math.round(Math.max(0, Math.min(p.x, width - SIZE))),
    y: Math.round(Math.max(0, Math.min(p.y, height - SIZE))),
  };
}

export function inWindowPlace(stored: Point, width: number, height: number): Point {
  const p =
    stored.x >= 0 && stored.y >= 0
      ? stored
      : { x: width - DEFAULT_RIGHT - SIZE, y: height - DEFAULT_BOTTOM - SIZE };
  return clampInWindow(p, width, height);
}

/** Right of the figure, unless the bubble would leave the window there. */
export const bubbleOnLeft = (x: number, width: number) =>
  x + SIZE + BUBBLE_GAP + BUBBLE_WIDTH > width;

// Once per window life, on the first home page shown.
let greeted = false;

export interface InWindowMascotProps {
  random?: Random;
  now?: () => number;
}

export function InWindowMascot(props: InWindowMascotProps) {
  const { mascotEnabled, mascotOnDesktop } = useSettings().behavior;
  if (!mascotEnabled || mascotOnDesktop) return null;
  return <Mascot {...props} />;
}

interface Bubble {
  text: string;
}

function Mascot({ random = Math.random, now = Date.now }: InWindowMascotProps) {
  const settings = useSettings();
  const { mascotX, mascotY, mascotStyle } = settings.behavior;
  const [pos, setPos] = useState(() =>
    inWindowPlace({ x: mascotX, y: mascotY }, innerWidth, innerHeight),
  );
  const [bubble, setBubble] = useState<Bubble | null>(null);
  const [mood, setMood] = useState<MascotMood>("greet");
  const [eye, setEye] = useState({ x: 0, y: 0 });
  const [hover, setHover] = useState(false);
  const [dragging, setDragging] = useState(false);

  const posRef = useRef(pos);
  posRef.current = pos;
  const bubbleRef = useRef(bubble);
  bubbleRef.current = bubble;
  const memory = useRef<LineMemory>({}).current;
  const timers = useRef({ bubble: 0, mood: 0 });
  const lastFling = useRef(-Infinity);
  const drag = useRef<{
    start: Point;
    origin: Point;
    moved: boolean;
    last: Point & { t: number };
    fastest: number;
  } | null>(null);

  const festival = () =>
    festivalLines(defaultSeams.activeFestival(), settingsStore.get().appearance.festiveDecor);

  const say = (text: string, ms: number, look?: MascotMood) => {
    window.clearTimeout(timers.current.bubble);
    setBubble({ text });
    timers.current.bubble = window.setTimeout(() => setBubble(null), ms);
    if (look) showMood(look, ms);
  };
  const showMood = (look: MascotMood, ms: number) => {
    window.clearTimeout(timers.current.mood);
    setMood(look);
    timers.current.mood = window.setTimeout(() => setMood("greet"), ms);
  };

  // The stored place when it changes elsewhere, and the window's edges when it shrinks.
  useEffect(() => {
    if (!drag.current?.moved)
      setPos(inWindowPlace({ x: mascotX, y: mascotY }, innerWidth, innerHeight));
  }, [mascotX, mascotY]);
  useEffect(() => {
    const onResize = () => setPos((p) => clampInWindow(p, innerWidth, innerHeight));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  // The eyes move on pointer events only; nothing runs while the pointer rests.
  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      const p = posRef.current;
      const next = eyeOffset(e.clientX - (p.x + SIZE / 2), e.clientY - (p.y + SIZE / 2));
      setEye((old) =>
        Math.abs(old.x - next.x) < 0.05 && Math.abs(old.y - next.y) < 0.05 ? old : next,
      );
    };
    window.addEventListener("pointermove", onMove, { passive: true });
    return () => window.removeEventListener("pointermove", onMove);
  }, []);

  // Idle turns on the home page after a quiet spell.
  useEffect(() => {
    let lastInputAt = now();
    let lastTurnAt = now();
    const touched = () => void (lastInputAt = now());
    const kinds = ["pointerdown", "keydown", "wheel", "touchstart"] as const;
    for (const k of kinds) window.addEventListener(k, touched, { capture: true, passive: true });
    const tick = window.setInterval(() => {
      const turn = windowIdleTurn(
        {
          now: now(),
          lastInputAt,
          lastTurnAt,
          onHome: currentViewStore.get().view === "home",
          bubbleUp: bubbleRef.current !== null,
        },
        () => pickFolderWatchEmptyTip(settingsStore.get().folderWatch),
        memory,
        festival(),
        random,
      );
      if (!turn) return;
      lastTurnAt = now();
      if (turn.kind === "mood") showMood(turn.mood, turn.ms);
      else say(turn.text, turn.ms, turn.mood);
    }, WINDOW_IDLE_EVERY_MS);
    return () => {
      window.clearInterval(tick);
      for (const k of kinds) window.removeEventListener(k, touched, { capture: true });
    };
  }, []);

  useEffect(() => {
    const greet = () => {
      if (greeted || currentViewStore.get().view !== "home") return;
      greeted = true;
      say(mascotGreeting(new Date(now()).getHours()), 4200, "greet");
    };
    greet();
    return currentViewStore.subscribe(greet);
  }, []);

  useEffect(() => {
    const t = timers.current;
    return () => {
      window.clearTimeout(t.bubble);
      window.clearTimeout(t.mood);
    };
  }, []);

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // A pointer the browser no longer tracks: the moves still arrive while over the figure.
    }
    const start = { x: e.clientX, y: e.clientY };
    drag.current = { start, origin: pos, moved: false, last: { ...start, t: now() }, fastest: 0 };
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.start.x;
    const dy = e.clientY - d.start.y;
    if (!d.moved && Math.hypot(dx, dy) <= DRAG_THRESHOLD) return;
    if (!d.moved) {
      d.moved = true;
      setDragging(true);
      window.clearTimeout(timers.current.bubble);
      setBubble(null);
    }
    const t = now();
    const dt = t - d.last.t;
    if (dt > 0)
      d.fastest = Math.max(d.fastest, Math.hypot(e.clientX - d.last.x, e.clientY - d.last.y) / dt);
    d.last = { x: e.clientX, y: e.clientY, t };
    setPos(clampInWindow({ x: d.origin.x + dx, y: d.origin.y + dy }, innerWidth, innerHeight));
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (!d.moved) {
      say(chooseTip(memory, festival(), random), 3200, pick(CLICK_MOODS, random));
      return;
    }
    setDragging(false);
    const p = posRef.current;
    void settingsStore.setPath("behavior.mascotX", p.x).catch(() => {});
    void settingsStore.setPath("behavior.mascotY", p.y).catch(() => {});
    const t = now();
    if (d.fastest > FLING_SPEED && t - lastFling.current > FLING_GAP_MS) {
      lastFling.current = t;
      say(pick(FLING_LINES, random), 1300, "excited");
    }
  };

  const left = bubbleOnLeft(pos.x, innerWidth);
  return (
    <div
      className="qb-mascot"
      data-testid="mascot"
      data-dragging={dragging ? "true" : undefined}
      style={{ left: pos.x, top: pos.y }}
      title="拖动阿帆，点击听一句话"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
    >
      <MascotFigure figure={mascotStyle} look={mood} size={SIZE} hover={hover} eye={eye} />
      {bubble && !dragging && (
        <div
          className="qb-mascot-bubble"
          role="status"
          style={
            left
              ? { right: SIZE + BUBBLE_GAP, bottom: SIZE / 2 }
              : { left: SIZE + BUBBLE_GAP, bottom: SIZE / 2 }
          }
        >
          {bubble.text}
        </div>
      )}
    </div>
  );
}
