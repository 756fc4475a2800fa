// The mascot bound to this window: its messages, its reactions to tasks, the desktop mascot.
import { defaultSeams, pageSeams, type BootSeams, type PageSeams } from "../app/seams";
import { invoke } from "../shell-api";
import { requestOpenSettings, requestOpenTool } from "../workspace/navigation";
import {
  bindDesktopPetLifecycle,
  closeDesktopPetForShutdown,
  notifyDesktopPetMainHidden,
  notifyDesktopPetMainVisible,
  syncDesktopPet,
} from "./desktop-pet";
import { mascotTaskDone, mascotTaskFailed, type ReactionDeps } from "./reactions";
import { mascotToastStore } from "./toasts";

export function reactionDeps(): ReactionDeps {
  return {
    say: (m) => mascotToastStore.push(m),
    storage: window.localStorage,
    openPath: (path) => invoke("open_path", { path }),
    openSettings: (focus) => requestOpenSettings({ focus }),
    openCleanupTool: () => requestOpenTool("image-cleanup"),
  };
}

export function installMascotSeams(
  seams: BootSeams = defaultSeams,
  page: PageSeams = pageSeams,
): void {
  page.showMascotMessage = (m) => void mascotToastStore.push(m);
  seams.mascotTaskDone = (task) => mascotTaskDone(task, reactionDeps());
  seams.mascotTaskFailed = (task) => mascotTaskFailed(task, reactionDeps());
  seams.bindDesktopPetLifecycle = bindDesktopPetLifecycle;
  seams.syncDesktopPet = syncDesktopPet;
  seams.closeDesktopPetForShutdown = closeDesktopPetForShutdown;
  seams.notifyDesktopPetMainHidden = notifyDesktopPetMainHidden;
  seams.notifyDesktopPetMainVisible = notifyDesktopPetMainVisible;
}
