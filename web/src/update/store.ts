// The update interface of one window: the modal dialog, the background download or install, the
// available update and its toast, the floating panel, and what's new. Each part is replaced
// whole, and every change is announced.
import type { UpdateCheckResult } from "./check";

export type DialogPhase = "checking" | "latest" | "error" | "update";
export type BackgroundPhase = "downloading" | "ready" | "installing" | "error";

export type DialogPart =
  | { open: false }
  | {
      open: true;
      presentation: "modal";
      phase: DialogPhase;
      source: "manual";
      result: UpdateCheckResult | null;
    };

export type BackgroundPart =
  | { active: false }
  | {
      active: true;
      phase: BackgroundPhase;
      result: UpdateCheckResult;
      percent: number;
      message: string;
      installerPath: string | null;
    };

export type AvailablePart =
  { active: false } | { active: true; result: UpdateCheckResult; toastVisible: boolean };

export type FloatingPart =
  | { open: false }
  | {
      open: true;
      phase: BackgroundPhase;
      result: UpdateCheckResult;
      percent: number;
      message: string;
    };

export type WhatsNewPart =
  { active: false } | { active: true; currentVersion: string; previousVersion: string };

export interface UpdateUiState {
  dialog: DialogPart;
  background: BackgroundPart;
  available: AvailablePart;
  floating: FloatingPart;
  whatsNew: WhatsNewPart;
}

export interface BackgroundDetails {
  percent?: number;
  message?: string;
  installerPath?: string | null;
}

const INITIAL: UpdateUiState = {
  dialog: { open: false },
  background: { active: false },
  available: { active: false },
  floating: { open: false },
  whatsNew: { active: false },
};

export class UpdateUiStore {
  private state: UpdateUiState = INITIAL;
  private readonly listeners = new Set<() => void>();

  get = (): UpdateUiState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(patch: Partial<UpdateUiState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) {
      try {
        l();
      } catch (e) {
        console.error("[updateUi] listener failed", e);
      }
    }
  }

  showChecking(source: "manual" = "manual"): void {
    this.set({
      dialog: { open: true, presentation: "modal", phase: "checking", source, result: null },
    });
  }

  present(result: UpdateCheckResult, source: "manual" = "manual"): void {
    const phase: DialogPhase =
      result.status === "update" ? "update" : result.status === "error" ? "error" : "latest";
    this.set({ dialog: { open: true, presentation: "modal", phase, source, result } });
  }

  closeDialog(): void {
    this.set({ dialog: { open: false } });
  }

  setAvailableUpdate(result: UpdateCheckResult): void {
    this.set({ available: { active: true, result, toastVisible: true } });
  }

  openFloatingAvailable(result: UpdateCheckResult): void {
    this.set({
      available: { active: true, result, toastVisible: true },
      floating: { open: false },
    });
  }

  clearAvailableUpdate(): void {
    this.set({ available: { active: false } });
  }

  dismissAvailableToast(): void {
    const a = this.state.available;
    if (a.active) this.set({ available: { ...a, toastVisible: false } });
  }

  openFloatingFromAvailable(): void {
    const b = this.state.background;
    if (b.active) {
      this.set({
        floating: {
          open: true,
          phase: b.phase,
          result: b.result,
          percent: b.percent,
          message: b.message,
        },
      });
      return;
    }
    const a = this.state.available;
    if (a.active) this.set({ available: { ...a, toastVisible: true } });
  }

  closeFloating(): void {
    this.set({ floating: { open: false } });
  }

  showBackground(
    phase: BackgroundPhase,
    result: UpdateCheckResult,
    details: BackgroundDetails = {},
  ): void {
    const percent = details.percent ?? 0;
    const message = details.message ?? "";
    this.set({
      background: {
        active: true,
        phase,
        result,
        percent,
        message,
        installerPath: details.installerPath ?? null,
      },
      available: { active: true, result, toastVisible: false },
      floating: { open: true, phase, result, percent, message },
    });
  }

  hideBackground(): void {
    // Every phase the panel draws is a background phase.
    this.set({ background: { active: false }, floating: { open: false } });
  }

  showWhatsNew(currentVersion: string, previousVersion: string): void {
    this.set({ whatsNew: { active: true, currentVersion, previousVersion } });
  }

  hideWhatsNew(): void {
    this.set({ whatsNew: { active: false } });
  }
}

/** This window's update interface. */
export const updateUi = new UpdateUiStore();
