// The desktop mascot's own window: a figure in a bottom corner, its bubble above, a menu, drops.
import { useEffect, useRef, useState } from "react";

import { defaultSeams } from "../app/seams";
import { settingsStore } from "../settings";
import { useSettings } from "../settings/use-settings";
import { listen, windows } from "../shell-api";
import { currentPlatform } from "../workspace/home/platform";
import {
  chooseIdleLine,
  chooseTip,
  CLICK_MOODS,
  festivalLines,
  type LineMemory,
  pick,
  PET_IDLE_EVERY_MS,
  PET_IDLE_GAP_MS,
  PET_IDLE_HIDDEN_MS,
  petIdleDue,
} from "./chatter";
import { sendPetCmd } from "./desktop-pet";
import type { MascotMood } from "./lines";
import { MascotFigure, type MascotLook } from "./MascotFigure";
import { ensurePetWindowOnScreen } from "./pet-lifecycle";
import {
  clampPetPosition,
  decidePetDropRoute,
  logicalWorkAreas,
  resolveBubbleSide,
  type Point,
} from "./pet-place";
import {
  PET_BALL_MARGIN,
  PET_BALL_SIZE,
  PET_EVENT_MAIN_HIDDEN,
  PET_EVENT_SPEAK,
  PET_EVENT_SYNC,
  PET_WINDOW_HEIGHT,
  PET_WINDOW_WIDTH,
  type PetCommand,
  type PetSpeakPayload,
} from "./pet-protocol";

const REPLACE_EVERY_MS = 30_000;
const SHAPE_AFTER_MS = 450;
const FADE_MS = 220;
const BOUNCE_MS = 1400;
const DOUBLE_CLICK_MS = 380;
const DRAG_THRESHOLD = 6;
const RADIUS = 28;
const RADIUS_HOVERED = 36;

interface Bubble {
  text: string;
  actionLabel?: string;
  actionId?: string;
  fading: boolean;
}

const MENU: readonly ({ label: string; type: PetCommand["type"] } | null)[] = [
  { label: "打开砚帆", type: "show-main" },
  { label: "看看任务", type: "open-tasks" },
  null,
  { label: "收回窗口里", type: "dock-in-window" },
  { label: "先不放桌面了", type: "leave-desktop" },
];

/** Where the figure's centre sits in the window for each side of the bubble. */
export function petFigureCentre(bubbleSide: "left" | "right"): Point {
  const half = PET_BALL_SIZE / 2;
  return {
    x: bubbleSide === "left" ? PET_WINDOW_WIDTH - PET_BALL_MARGIN - half : PET_BALL_MARGIN + half,
    y: PET_WINDOW_HEIGHT - PET_BALL_MARGIN - half,
  };
}

const workAreas = async () => logicalWorkAreas(await windows.availableMonitors());

async function ownPlace(): Promise<Point> {
  const self = windows.getCurrentWindow();
  const [p, s] = await Promise.all([self.outerPosition(), self.scaleFactor()]);
  return { x: Math.round(p.x / (s || 1)), y: Math.round(p.y / (s || 1)) };
}

export function PetApp({ random = Math.random }: { random?: () => number }) {
  const figure = useSettings().behavior.mascotStyle;
  const [side, setSide] = useState<"left" | "right">("left");
  const [bubble, setBubble] = useState<Bubble | null>(null);
  const [look, setLook] = useState<MascotLook>("greet");
  const [bouncing, setBouncing] = useState(false);
  const [menu, setMenu] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [filesOver, setFilesOver] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [shaped, setShaped] = useState(false);

  const bubbleRef = useRef(bubble);
  bubbleRef.current = bubble;
  const memory = useRef<LineMemory>({}).current;
  const timers = useRef({ text: 0, fade: 0, look: 0, bounce: 0 });
  const idle = useRef({ mainHiddenSince: null as number | null, notBefore: 0 });
  const lastClick = useRef(-Infinity);
  const drag = useRef<{ start: Point; origin: Point | null; moved: boolean } | null>(null);
  const moving = useRef<{ busy: boolean; next: Point | null }>({ busy: false, next: null });

  const festival = () =>
    festivalLines(defaultSeams.activeFestival(), settingsStore.get().appearance.festiveDecor);

  const say = (b: Omit<Bubble, "fading">, ms: number, mood?: MascotMood, bounce = false) => {
    const t = timers.current;
    for (const id of [t.text, t.fade]) window.clearTimeout(id);
    setBubble({ ...b, fading: false });
    t.fade = window.setTimeout(() => setBubble((x) => x && { ...x, fading: true }), ms);
    t.text = window.setTimeout(() => setBubble(null), ms + FADE_MS);
    if (bounce) {
      window.clearTimeout(t.bounce);
      setBouncing(true);
      t.bounce = window.setTimeout(() => setBouncing(false), BOUNCE_MS);
    }
    const shown = bounce ? "excited" : mood;
    if (shown) {
      window.clearTimeout(t.look);
      setLook(shown);
      t.look = window.setTimeout(() => setLook("greet"), bounce ? BOUNCE_MS : ms);
    }
  };

  const replace = async () => {
    const self = windows.getCurrentWindow();
    const place = await ensurePetWindowOnScreen(self, { settings: settingsStore, workAreas });
    const areas = await workAreas().catch(() => []);
    if (place) setSide(resolveBubbleSide(place, areas));
  };

  useEffect(() => {
    document.documentElement.classList.add("desktop-pet");
    const stops: (() => void)[] = [];
    const keep = (p: Promise<() => void>) => void p.then((off) => stops.push(off)).catch(() => {});
    void replace().catch(() => {});
    const every = window.setInterval(() => void replace().catch(() => {}), REPLACE_EVERY_MS);
    const onVisible = () =>
      document.visibilityState === "visible" && void replace().catch(() => {});
    document.addEventListener("visibilitychange", onVisible);
    const self = windows.getCurrentWindow();
    keep(self.onFocusChanged((focused) => focused && void replace().catch(() => {})));
    keep(
      listen<PetSpeakPayload>(PET_EVENT_SPEAK, ({ payload: p }) => {
        if (!p || typeof p.message !== "string") return;
        say(
          { text: p.message, actionLabel: p.actionLabel, actionId: p.actionId },
          p.ttlMs > 0 ? p.ttlMs : 4200,
          p.mood,
          p.bounce === true,
        );
      }),
    );
    keep(
      listen(PET_EVENT_SYNC, () => {
        void settingsStore
          .revalidate()
          .then(replace)
          .catch(() => {});
      }),
    );
    keep(
      listen<{ hidden: boolean }>(PET_EVENT_MAIN_HIDDEN, ({ payload }) => {
        const now = Date.now();
        const i = idle.current;
        if (payload?.hidden) {
          i.mainHiddenSince ??= now;
          i.notBefore = Math.max(i.notBefore, now + PET_IDLE_HIDDEN_MS);
        } else i.mainHiddenSince = null;
      }),
    );
    keep(
      self.onDragDropEvent((e) => {
        if (e.type === "enter" || e.type === "over") setFilesOver(true);
        else setFilesOver(false);
        if (e.type !== "drop" || e.paths.length === 0) return;
        const route = decidePetDropRoute(e.paths, currentPlatform());
        const n = e.paths.length;
        say(
          { text: n === 1 ? "接住了，这就打开。" : `接住 ${n} 个，这就打开。` },
          2800,
          "star",
          true,
        );
        void sendPetCmd({ type: "open-drop", ...route });
      }),
    );
    const idleTick = window.setInterval(() => {
      const now = Date.now();
      const i = idle.current;
      if (!petIdleDue({ now, ...i, bubbleUp: bubbleRef.current !== null })) return;
      i.notBefore = now + PET_IDLE_GAP_MS;
      say({ text: chooseIdleLine(memory, festival(), random) }, 3800, "greet");
    }, PET_IDLE_EVERY_MS);
    const shapeLater = window.setTimeout(() => setShaped(true), SHAPE_AFTER_MS);
    const t = timers.current;
    return () => {
      for (const stop of stops) stop();
      window.clearInterval(every);
      window.clearInterval(idleTick);
      window.clearTimeout(shapeLater);
      for (const id of Object.values(t)) window.clearTimeout(id);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);

  // Clicks pass through the window except on the figure; the whole window takes them while it
  // is dragged, offered files, has its menu open or offers an action in its bubble.
  const actionUp = bubble?.actionId !== undefined;
  const centre = petFigureCentre(side);
  useEffect(() => {
    if (!shaped) return;
    const self = windows.getCurrentWindow();
    const whole = dragging || filesOver || menu || actionUp;
    const region = { ...centre, radius: hovered ? RADIUS_HOVERED : RADIUS };
    void (
      whole ? self.setIgnoreCursorEvents(false) : self.setIgnoreCursorEvents(true, region)
    ).catch(() => {});
  }, [shaped, dragging, filesOver, menu, actionUp, hovered, centre.x, centre.y]);

  useEffect(() => {
    if (!menu) return;
    setLook("thinking");
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== "Escape") return;
      if (e.target instanceof Element && e.target.closest(".qb-pet-menu")) return;
      setMenu(false);
    };
    window.addEventListener("pointerdown", close, true);
    window.addEventListener("keydown", close);
    window.addEventListener("blur", close);
    return () => {
      setLook("greet");
      window.removeEventListener("pointerdown", close, true);
      window.removeEventListener("keydown", close);
      window.removeEventListener("blur", close);
    };
  }, [menu]);

  const moveWindow = (p: Point) => {
    const m = moving.current;
    m.next = p;
    if (m.busy) return;
    m.busy = true;
    void (async () => {
      while (m.next) {
        const to = m.next;
        m.next = null;
        await windows
          .getCurrentWindow()
          .setPosition(to, { logical: true })
          .catch(() => {});
      }
      m.busy = false;
    })();
  };

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button === 2) {
      e.preventDefault();
      setMenu(true);
      return;
    }
    if (e.button !== 0) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Not tracked any more: moves still arrive over the figure.
    }
    const d = { start: { x: e.screenX, y: e.screenY }, origin: null as Point | null, moved: false };
    drag.current = d;
    void ownPlace()
      .then((p) => void (d.origin = p))
      .catch(() => {});
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.screenX - d.start.x;
    const dy = e.screenY - d.start.y;
    if (!d.moved && Math.hypot(dx, dy) <= DRAG_THRESHOLD) return;
    if (!d.moved) {
      d.moved = true;
      setDragging(true);
    }
    if (d.origin) moveWindow({ x: d.origin.x + dx, y: d.origin.y + dy });
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (d.moved) {
      setDragging(false);
      void (async () => {
        const areas = await workAreas().catch(() => []);
        const place = clampPetPosition(await ownPlace(), areas);
        moveWindow(place);
        setSide(resolveBubbleSide(place, areas));
        await settingsStore.setPath("behavior.mascotDesktopX", place.x);
        await settingsStore.setPath("behavior.mascotDesktopY", place.y);
      })().catch(() => {});
      return;
    }
    const now = Date.now();
    if (now - lastClick.current < DOUBLE_CLICK_MS) {
      lastClick.current = -Infinity;
      setBubble(null);
      void sendPetCmd({ type: "show-main" });
      return;
    }
    lastClick.current = now;
    say({ text: chooseTip(memory, festival(), random) }, 3200, pick(CLICK_MOODS, random));
  };

  const figureLeft = side === "right";
  const corner = figureLeft ? { left: PET_BALL_MARGIN } : { right: PET_BALL_MARGIN };
  return (
    <div className="qb-pet" data-side={side} onContextMenu={(e) => e.preventDefault()}>
      {bubble && (
        <div
          className="qb-pet-bubble"
          data-fading={bubble.fading ? "true" : undefined}
          style={{ ...corner, bottom: PET_BALL_MARGIN + PET_BALL_SIZE + 8 }}
          role="status"
        >
          <span>{bubble.text}</span>
          {bubble.actionId !== undefined && (
            <button
              type="button"
              className="qb-mascot-action"
              onClick={() => {
                const actionId = bubble.actionId!;
                setBubble(null);
                void sendPetCmd({ type: "toast-action", actionId });
              }}
            >
              {bubble.actionLabel}
            </button>
          )}
        </div>
      )}
      {menu && (
        <div
          className="qb-pet-menu"
          role="menu"
          style={{ ...corner, bottom: PET_BALL_MARGIN + PET_BALL_SIZE + 8 }}
        >
          {MENU.map((item, i) =>
            item ? (
              <button
                key={item.type}
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(false);
                  void sendPetCmd({ type: item.type } as PetCommand);
                }}
              >
                {item.label}
              </button>
            ) : (
              <hr key={`sep-${i}`} />
            ),
          )}
        </div>
      )}
      <div
        className="qb-pet-figure"
        data-testid="pet-figure"
        style={{ ...corner, bottom: PET_BALL_MARGIN }}
        title="拖一拖 · 点一下听句 · 右键更多 · 文件拖上来"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onPointerEnter={() => setHovered(true)}
        onPointerLeave={() => setHovered(false)}
      >
        <MascotFigure
          figure={figure}
          look={look}
          size={PET_BALL_SIZE}
          hover={hovered}
          bouncing={bouncing}
        />
      </div>
    </div>
  );
}
