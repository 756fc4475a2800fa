// What's new after an upgrade, the runtime check and the diagnostic text of the settings page.
import { copyText } from "../kit/layout/clipboard";
import type { MaintenanceReport } from "../app/seams";
import { errorText, updateEnv as env } from "./env";
import {
  diagnosticText,
  type DiagnosticInfo,
  environmentText,
  type RuntimeRepairReport,
} from "./maintenance-text";
import { updateUi } from "./store";

export function showWhatsNewAfterUpgrade(
  report: (MaintenanceReport & { appVersion?: string }) | null,
): void {
  if (!report?.versionUpgraded || !report.previousAppVersion) return;
  if (updateUi.get().background.active) return;
  updateUi.showWhatsNew(report.appVersion ?? "", report.previousAppVersion);
}

export async function runEnvironmentCheck(): Promise<void> {
  try {
    const report = (await env.invoke("repair_runtime_environment_cmd")) as RuntimeRepairReport;
    await env.message(
      environmentText(report),
      report.allOk ? "运行环境正常" : "运行环境检查",
      report.allOk ? "info" : "warning",
    );
  } catch (e) {
    await env.message(`检查失败：${errorText(e)}`, "运行环境", "error");
  }
}

export async function copyDiagnosticInfo(
  copy: (text: string) => Promise<void> = copyText,
): Promise<void> {
  try {
    const info = (await env.invoke("get_diagnostic_info")) as DiagnosticInfo;
    await copy(diagnosticText(info));
  } catch (e) {
    await env.message(`复制失败：${errorText(e)}`, "诊断信息", "error");
    return;
  }
  await env.message("诊断信息已复制到剪贴板，反馈时可粘贴到问卷中。", "已复制", "info");
}
