// What the main window and the desktop mascot's window say to each other.
import type { MascotMood } from "./lines";

export const PET_WINDOW_LABEL = "pet";
export const PET_WINDOW_WIDTH = 280;
export const PET_WINDOW_HEIGHT = 236;
export const PET_BALL_SIZE = 52;
export const PET_BALL_MARGIN = 10;
export const PET_BUBBLE_SLOT = 212;

export const PET_EVENT_SPEAK = "desktop-pet:speak";
export const PET_EVENT_SYNC = "desktop-pet:sync";
export const PET_EVENT_MAIN_HIDDEN = "desktop-pet:main-hidden";
export const PET_EVENT_CMD = "desktop-pet:cmd";

export interface PetSpeakPayload {
  message: string;
  mood: MascotMood;
  ttlMs: number;
  bounce: boolean;
  actionLabel?: string;
  actionId?: string;
}

export type PetCommand =
  | { type: "show-main" }
  | { type: "open-tasks" }
  | { type: "dock-in-window" }
  | { type: "leave-desktop" }
  | { type: "open-drop"; toolId: string; paths: string[] }
  | { type: "toast-action"; actionId: string };
