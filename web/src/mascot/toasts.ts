// This window's mascot messages, bound to its settings and to the desktop mascot's window.
import { settingsStore } from "../settings";
import { emit } from "../shell-api";
import { PET_EVENT_SPEAK, type PetSpeakPayload } from "./pet-protocol";
import { createMascotToastStore } from "./toast-store";

/** Whether the mascot lives on the desktop now; never before this window's settings are in. */
export function isDesktopPetActive(): boolean {
  if (!settingsStore.isReady()) return false;
  const { mascotEnabled, mascotOnDesktop } = settingsStore.get().behavior;
  return mascotEnabled && mascotOnDesktop;
}

export function speakToDesktopPet(payload: PetSpeakPayload): void {
  emit(PET_EVENT_SPEAK, payload).catch((e: unknown) => console.warn("[desktopPet] 传话失败", e));
}

export const mascotToastStore = createMascotToastStore({
  desktopActive: isDesktopPetActive,
  speak: speakToDesktopPet,
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (t) => clearTimeout(t),
});

export const consumePetToastAction = (id: string) => mascotToastStore.consumePetToastAction(id);
