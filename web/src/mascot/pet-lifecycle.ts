// The desktop mascot seen from the main window: its window follows the settings, comes back when
// lost, and its commands are carried out here.
import type { AppSettings } from "../settings";
import { clampPetPosition, logicalWorkAreas, type Point, type WorkArea } from "./pet-place";
import {
  PET_EVENT_CMD,
  PET_EVENT_SYNC,
  PET_WINDOW_HEIGHT,
  PET_WINDOW_LABEL,
  PET_WINDOW_WIDTH,
  type PetCommand,
} from "./pet-protocol";

export const SYNC_DEBOUNCE_MS = 80;
export const REVIVE_EVERY_MS = 2500;

/** The few operations the lifecycle needs of the pet window. */
export interface PetWindowHandle {
  close(): Promise<void>;
  destroy(): Promise<void>;
  show(): Promise<void>;
  isVisible(): Promise<boolean>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  setSize(s: { width: number; height: number }, o: { logical: boolean }): Promise<void>;
  setPosition(p: Point, o: { logical: boolean }): Promise<void>;
  outerPosition(): Promise<Point>;
  scaleFactor(): Promise<number>;
}

type Timer = ReturnType<typeof setTimeout>;

export interface PetLifecycleDeps {
  settings: {
    get(): AppSettings;
    isReady(): boolean;
    subscribe(listener: () => void): () => void;
    setPath(path: string, value: unknown): Promise<void>;
  };
  findPet(): Promise<PetWindowHandle | null>;
  createPet(options: Record<string, unknown>): Promise<void>;
  workAreas(): Promise<WorkArea[]>;
  emit(event: string, payload?: unknown): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  showMainWindow(): Promise<void>;
  openTasks(): void;
  openDrop(toolId: string, paths: string[]): void;
  runToastAction(id: string): void;
  clock: {
    setTimeout(fn: () => void, ms: number): Timer;
    clearTimeout(t: Timer): void;
    setInterval(fn: () => void, ms: number): Timer;
    clearInterval(t: Timer): void;
  };
}

const quiet = async <T>(op: () => Promise<T>): Promise<T | undefined> => {
  try {
    return await op();
  } catch {
    return undefined;
  }
};

export function petShouldBeActive(settings: PetLifecycleDeps["settings"]): boolean {
  if (!settings.isReady()) return false;
  const { mascotEnabled, mascotOnDesktop } = settings.get().behavior;
  return mascotEnabled && mascotOnDesktop;
}

async function storePosition(deps: Pick<PetLifecycleDeps, "settings">, p: Point): Promise<void> {
  await quiet(() => deps.settings.setPath("behavior.mascotDesktopX", p.x));
  await quiet(() => deps.settings.setPath("behavior.mascotDesktopY", p.y));
}

/** Back to its size, onto a screen (remembering a moved place), on top and shown. */
export async function ensurePetWindowOnScreen(
  pet: PetWindowHandle,
  deps: Pick<PetLifecycleDeps, "settings" | "workAreas">,
): Promise<Point | undefined> {
  await quiet(() =>
    pet.setSize({ width: PET_WINDOW_WIDTH, height: PET_WINDOW_HEIGHT }, { logical: true }),
  );
  const areas = (await quiet(deps.workAreas)) ?? [];
  const physical = await quiet(pet.outerPosition);
  const scale = (await quiet(pet.scaleFactor)) || 1;
  let place: Point | undefined;
  if (physical) {
    const now = { x: Math.round(physical.x / scale), y: Math.round(physical.y / scale) };
    place = clampPetPosition(now, areas);
    if (place.x !== now.x || place.y !== now.y) {
      await quiet(() => pet.setPosition(place!, { logical: true }));
      await storePosition(deps, place);
    }
  }
  await quiet(() => pet.setAlwaysOnTop(true));
  if ((await quiet(pet.isVisible)) === false) await quiet(pet.show);
  return place;
}

function isCommand(v: unknown): v is PetCommand {
  if (typeof v !== "object" || v === null) return false;
  const c = v as Record<string, unknown>;
  switch (c.type) {
    case "show-main":
    case "open-tasks":
    case "dock-in-window":
    case "leave-desktop":
      return true;
    case "open-drop":
      return (
        typeof c.toolId === "string" &&
        Array.isArray(c.paths) &&
        c.paths.every((p) => typeof p === "string")
      );
    case "toast-action":
      return typeof c.actionId === "string";
    default:
      return false;
  }
}

export function createPetLifecycle(deps: PetLifecycleDeps) {
  let running: Promise<void> | null = null;
  let again = false;

  const createPet = async () => {
    const s = deps.settings.get().behavior;
    const stored = { x: s.mascotDesktopX, y: s.mascotDesktopY };
    const areas = (await quiet(deps.workAreas)) ?? [];
    const place = clampPetPosition(stored, areas);
    try {
      await deps.createPet({
        url: "/?pet=1",
        title: "阿帆",
        width: PET_WINDOW_WIDTH,
        height: PET_WINDOW_HEIGHT,
        x: place.x,
        y: place.y,
        resizable: false,
        decorations: false,
        transparent: true,
        shadow: false,
        alwaysOnTop: true,
        skipTaskbar: true,
        focus: false,
        visible: true,
      });
    } catch (e) {
      throw new Error("创建桌宠窗口失败", { cause: e });
    }
    if (stored.x !== -1 && stored.y !== -1 && (place.x !== stored.x || place.y !== stored.y))
      await storePosition(deps, place);
  };

  const once = async () => {
    const pet = await deps.findPet();
    if (petShouldBeActive(deps.settings)) {
      if (pet) await ensurePetWindowOnScreen(pet, deps);
      else await createPet();
      await deps.emit(PET_EVENT_SYNC);
    } else if (pet) {
      try {
        await pet.close();
      } catch {
        await quiet(pet.destroy);
      }
    }
  };

  /** One run at a time; a call during a run asks for one more after it. */
  const synchronise = (): Promise<void> => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        try {
          await once();
        } catch (e) {
          console.error("[desktopPet] 同步失败", e);
        }
      } while (again);
    })().finally(() => {
      running = null;
    });
    return running;
  };

  const carryOut = async (c: PetCommand) => {
    switch (c.type) {
      case "show-main":
        return deps.showMainWindow();
      case "open-tasks":
        await deps.showMainWindow();
        return deps.openTasks();
      case "dock-in-window":
        await deps.settings.setPath("behavior.mascotOnDesktop", false);
        return deps.showMainWindow();
      case "leave-desktop":
        return deps.settings.setPath("behavior.mascotOnDesktop", false);
      case "open-drop":
        await deps.showMainWindow();
        return deps.openDrop(c.toolId, c.paths);
      case "toast-action":
        await quiet(deps.showMainWindow);
        return deps.runToastAction(c.actionId);
    }
  };

  /** Binds the lifecycle to the settings; answers the unbinding. */
  const bind = (): (() => void) => {
    let live = true;
    let wasActive = petShouldBeActive(deps.settings);
    let debounce: Timer | null = null;
    const later = (fn: () => void) => {
      if (debounce !== null) deps.clock.clearTimeout(debounce);
      debounce = deps.clock.setTimeout(() => {
        debounce = null;
        if (live) fn();
      }, SYNC_DEBOUNCE_MS);
    };
    void synchronise();
    const unsubscribe = deps.settings.subscribe(() => {
      const active = petShouldBeActive(deps.settings);
      if (active !== wasActive) {
        wasActive = active;
        later(() => void synchronise());
      } else if (active) {
        later(async () => {
          if (await quiet(deps.findPet)) await quiet(() => deps.emit(PET_EVENT_SYNC));
          else await synchronise();
        });
      }
    });
    const revive = deps.clock.setInterval(async () => {
      if (running || !petShouldBeActive(deps.settings)) return;
      const pet = await quiet(deps.findPet);
      if (pet === null && live && !running) await synchronise();
    }, REVIVE_EVERY_MS);
    let unlisten: (() => void) | null = null;
    void deps
      .listen(PET_EVENT_CMD, (payload) => {
        if (!isCommand(payload)) return;
        carryOut(payload).catch((e: unknown) => console.warn("[desktopPet] 命令失败", e));
      })
      .then((off) => (live ? (unlisten = off) : off()))
      .catch((e: unknown) => console.warn("[desktopPet] 听不到桌宠", e));
    return () => {
      live = false;
      unsubscribe();
      if (debounce !== null) deps.clock.clearTimeout(debounce);
      deps.clock.clearInterval(revive);
      unlisten?.();
    };
  };

  const closeForShutdown = async () => {
    const pet = await quiet(deps.findPet);
    if (!pet) return;
    try {
      await pet.close();
    } catch {
      await quiet(pet.destroy);
    }
  };

  return { synchronise, bind, closeForShutdown, carryOut };
}

export { PET_WINDOW_LABEL };
