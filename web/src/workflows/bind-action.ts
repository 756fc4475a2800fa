// The card action "绑到这个文件夹" with the window's own settings, dialog and mascot.
import { pageSeams } from "../app/seams";
import { settingsStore } from "../settings";
import { dialog } from "../shell-api";
import { bindWorkflowToFolder } from "./binding";
import type { WorkflowDefinition } from "./definitions";

export function bindFromCard(def: WorkflowDefinition): void {
  void bindWorkflowToFolder(def, {
    settings: settingsStore,
    pickFolder: async () => {
      const picked = await dialog.open({ directory: true, multiple: false });
      return typeof picked === "string" && picked ? picked : null;
    },
    say: (message) => pageSeams.showMascotMessage(message),
  }).catch((e: unknown) => console.error("[workflows] 绑定自动文件夹失败", e));
}
