// 高级: the update side's advanced settings, then resetting and clearing.
import { defaultSeams, pageSeams } from "../../app/seams";
import { recentsStore } from "../../recents";
import { settingsStore } from "../../settings";
import { dialog } from "../../shell-api";
import { taskQueue } from "../../tasks";
import { Card, ConfirmInPlace, Row } from "./parts";
import { resetAllSettings } from "./reset-all";

export const RESET_ALL_WARNING = [
  "以下设置将恢复为默认：",
  "· 外观（含界面密度、节日氛围）",
  "· 行为与快捷键",
  "· 关闭按钮的选择",
  "· 输出目录与命名",
  "· OCR 过滤强度",
  "· 更新检查",
  "",
  "任务历史、最近记录和已完成的欢迎引导会保留。",
].join("\n");

async function confirmResetAll(): Promise<void> {
  const ok = await dialog
    .ask(RESET_ALL_WARNING, {
      title: "恢复全部默认设置",
      kind: "warning",
      okLabel: "确认恢复",
      cancelLabel: "取消",
    })
    .catch(() => false);
  if (!ok) return;
  try {
    await resetAllSettings({
      reset: () => settingsStore.reset(),
      syncGlobalSearchShortcut: () => defaultSeams.syncGlobalSearchShortcut(),
      setLaunchAtLogin: (on) => defaultSeams.setLaunchAtLogin(on),
    });
  } catch (e) {
    console.error("[settings] 恢复默认设置失败", e);
    await dialog
      .message(`恢复失败：${String(e)}`, { title: "设置", kind: "error" })
      .catch(() => {});
    return;
  }
  await dialog.message("已全部恢复为默认设置。", { title: "设置", kind: "info" }).catch(() => {});
}

export function AdvancedTab() {
  return (
    <>
      {pageSeams.renderSettingsSlot("advanced-update")}
      <Card title="数据与重置">
        <Row label="恢复全部设置" hint="不删任务和最近记录">
          <button
            type="button"
            className="qb-set-button qb-set-danger"
            onClick={() => void confirmResetAll()}
          >
            重置
          </button>
        </Row>
        <Row label="清空所有任务历史" hint="进行中的任务会留下">
          <ConfirmInPlace
            label="清空"
            onConfirm={() =>
              void taskQueue.clearCompleted().catch((e: unknown) => console.error(e))
            }
          />
        </Row>
        <Row label="清空所有最近记录" hint="已固定的工具会留下">
          <ConfirmInPlace
            label="清空"
            onConfirm={() => void recentsStore.clearAll().catch((e: unknown) => console.error(e))}
          />
        </Row>
      </Card>
    </>
  );
}
