// The mascot's messages: spoken by the desktop mascot while it is out, else listed in the window.
import type { MascotMessage } from "../app/seams";
import type { MascotMood } from "./lines";
import type { PetSpeakPayload } from "./pet-protocol";

export interface MascotToast {
  id: string;
  mood: MascotMood;
  message: string;
  actionLabel?: string;
  onAction?: () => void;
}

export const TOAST_MS = 4200;
export const TOAST_WITH_ACTION_MS = 7000;
/** The pet's button may arrive a little after its bubble faded. */
const PET_ACTION_GRACE_MS = 500;

export const toastDisplayMs = (t: Pick<MascotToast, "onAction">): number =>
  t.onAction ? TOAST_WITH_ACTION_MS : TOAST_MS;

const BOUNCING: ReadonlySet<MascotMood> = new Set(["happy", "star", "excited"]);

type Timer = ReturnType<typeof setTimeout>;

export interface ToastStoreDeps {
  desktopActive(): boolean;
  speak(payload: PetSpeakPayload): void;
  setTimeout(fn: () => void, ms: number): Timer;
  clearTimeout(t: Timer): void;
}

let lastId = 0;
const freshId = () => `mascot-${Date.now().toString(36)}-${++lastId}`;

export function createMascotToastStore(deps: ToastStoreDeps) {
  let items: MascotToast[] = [];
  const timers = new Map<string, Timer>();
  const petActions = new Map<string, { run: () => void; timer: Timer }>();
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const l of [...listeners]) l();
  };

  const dismiss = (id: string) => {
    const t = timers.get(id);
    if (t !== undefined) deps.clearTimeout(t);
    timers.delete(id);
    const next = items.filter((i) => i.id !== id);
    if (next.length === items.length) return;
    items = next;
    changed();
  };

  const rememberPetAction = (id: string, run: () => void, ttl: number) => {
    const old = petActions.get(id);
    if (old) deps.clearTimeout(old.timer);
    const timer = deps.setTimeout(() => petActions.delete(id), ttl + PET_ACTION_GRACE_MS);
    petActions.set(id, { run, timer });
  };

  return {
    /** Shows the message; a bare text is a greeting. Answers the message's id. */
    push(input: MascotMessage | string): string {
      const m: MascotMessage =
        typeof input === "string" ? { mood: "greet", message: input } : input;
      const toast: MascotToast = { ...m, id: m.id ?? freshId() };
      if (!toast.onAction) delete toast.actionLabel;
      const ttl = toastDisplayMs(toast);
      if (deps.desktopActive()) {
        if (toast.onAction) rememberPetAction(toast.id, toast.onAction, ttl);
        deps.speak({
          message: toast.message,
          mood: toast.mood,
          ttlMs: ttl,
          bounce: BOUNCING.has(toast.mood),
          ...(toast.onAction && { actionLabel: toast.actionLabel ?? "", actionId: toast.id }),
        });
        return toast.id;
      }
      dismiss(toast.id);
      items = [...items, toast];
      timers.set(
        toast.id,
        deps.setTimeout(() => dismiss(toast.id), ttl),
      );
      changed();
      return toast.id;
    },
    dismiss,
    getItems: (): readonly MascotToast[] => items,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    /** Runs the action the pet's button stands for; false once it has expired or already ran. */
    consumePetToastAction(id: string): boolean {
      const entry = petActions.get(id);
      if (!entry) return false;
      deps.clearTimeout(entry.timer);
      petActions.delete(id);
      entry.run();
      return true;
    },
  };
}

export type MascotToastStore = ReturnType<typeof createMascotToastStore>;
