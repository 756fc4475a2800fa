// The desktop mascot bound to the real main window: its shell, settings and navigation.
import { defaultSeams } from "../app/seams";
import { settingsStore } from "../settings";
import { emit, listen, windows } from "../shell-api";
import { requestOpenDroppedFiles, requestOpenTasks } from "../workspace/navigation";
import { createPetLifecycle, type PetLifecycleDeps } from "./pet-lifecycle";
import { logicalWorkAreas } from "./pet-place";
import {
  PET_EVENT_CMD,
  PET_EVENT_MAIN_HIDDEN,
  PET_WINDOW_LABEL,
  type PetCommand,
} from "./pet-protocol";
import { consumePetToastAction } from "./toasts";

export function petLifecycleDeps(): PetLifecycleDeps {
  return {
    settings: settingsStore,
    findPet: () => windows.getWindow(PET_WINDOW_LABEL),
    createPet: async (options) => void (await windows.createWindow(PET_WINDOW_LABEL, options)),
    workAreas: async () => logicalWorkAreas(await windows.availableMonitors()),
    emit: (event, payload) => emit(event, payload),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    showMainWindow: () => defaultSeams.showMainWindow(),
    openTasks: () => requestOpenTasks(),
    openDrop: (toolId, paths) => requestOpenDroppedFiles(toolId, paths),
    runToastAction: (id) => void consumePetToastAction(id),
    clock: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (t) => clearTimeout(t),
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (t) => clearInterval(t),
    },
  };
}

let lifecycle: ReturnType<typeof createPetLifecycle> | null = null;
const current = () => (lifecycle ??= createPetLifecycle(petLifecycleDeps()));

export const bindDesktopPetLifecycle = () => current().bind();
export const syncDesktopPet = () => void current().synchronise();
export const closeDesktopPetForShutdown = () => current().closeForShutdown();

const tellMainHidden = (hidden: boolean) => emit(PET_EVENT_MAIN_HIDDEN, { hidden }).catch(() => {});
export const notifyDesktopPetMainHidden = () => void tellMainHidden(true);
export const notifyDesktopPetMainVisible = () => void tellMainHidden(false);

/** From the pet window to the main window. */
export function sendPetCmd(command: PetCommand): Promise<void> {
  return emit(PET_EVENT_CMD, command).catch((e: unknown) =>
    console.warn("[desktopPet] 命令未送达", e),
  );
}
