// From an offered update to an installed program: the download in the update window, the
// package kept across restarts, and its installation.
import { bucketDmgUrl, defaultDmgName, type PackageKind, UPDATE_PACKAGE_KIND } from "./addresses";
import { manualDownloadUrl, type UpdateCheckResult } from "./check";
import { chooseDownload } from "./download-choice";
import { errorText, updateEnv as env } from "./env";
import { pendingKind, pendingPackage } from "./records";
import { updateUi } from "./store";
import { isOlderVersion, normalizeVersion } from "./version";
import { friendlyDownloadError } from "./wording";

const PROGRESS_EVENT = "update-download-progress";

export const dropOutdatedPendingPackage = (runningVersion: string): void =>
  pendingPackage.dropOutdated(runningVersion);

export async function openManualDownload(
  result: UpdateCheckResult | null | undefined,
): Promise<void> {
  await env
    .openUrl(manualDownloadUrl(result))
    .catch((e: unknown) => env.log("[update] 打开下载页失败", e));
}

const downloadFailure = (e: unknown) =>
  `${friendlyDownloadError(errorText(e))}。可重试下载，或从官网手动安装`;

function showFailure(result: UpdateCheckResult, text: string): void {
  const b = updateUi.get().background;
  updateUi.showBackground(
    "error",
    { ...result, status: "error", error: text },
    {
      percent: b.active ? b.percent : 0,
      message: text,
    },
  );
}

export async function startUpdateDownload(
  result: UpdateCheckResult,
  { promptInstallWhenReady = true }: { promptInstallWhenReady?: boolean } = {},
): Promise<void> {
  const latest = result.latestVersion?.trim() ?? "";
  const running = await env.runningVersion();
  if (latest === "" || !isOlderVersion(running, latest)) {
    dropOutdatedPendingPackage(running);
    return;
  }
  const version = normalizeVersion(latest);
  await runPackageDownload(result, UPDATE_PACKAGE_KIND, "正在后台下载 DMG…", {
    ...chooseDownload(result, version),
    promptInstallWhenReady,
  });
}

export const retryUpdateDownload = (result: UpdateCheckResult): Promise<void> => {
  const { error: _error, ...rest } = result;
  return startUpdateDownload({ ...rest, status: "update" }, { promptInstallWhenReady: true });
};

export async function runPackageDownload(
  result: UpdateCheckResult,
  kind: PackageKind,
  firstMessage: string,
  options: { url: string; fileName: string; promptInstallWhenReady: boolean },
): Promise<void> {
  updateUi.showBackground("downloading", result, { percent: 0, message: firstMessage });
  let unlisten = () => {};
  try {
    unlisten = await env.listen(PROGRESS_EVENT, (p) => {
      const { percent, message } = (p ?? {}) as { percent?: unknown; message?: unknown };
      if (typeof percent !== "number") return;
      updateUi.showBackground("downloading", result, {
        percent,
        message: typeof message === "string" ? message : "",
      });
    });
    const path = await env.invoke("download_update_package", {
      url: options.url,
      fileName: options.fileName,
      packageKind: kind,
    });
    if (typeof path !== "string" || !path.toLowerCase().endsWith(".dmg"))
      throw new Error("下载结果不是 DMG，已取消");
    const version = normalizeVersion(result.latestVersion ?? "");
    pendingPackage.save({ installerPath: path, version, result, kind });
    updateUi.showBackground("ready", result, {
      percent: 100,
      message: `v${version} 已下好，马上可以装`,
      installerPath: path,
    });
    if (options.promptInstallWhenReady) await installPendingUpdate({ skipConfirm: true });
  } catch (e) {
    showFailure(result, downloadFailure(e));
  } finally {
    unlisten();
  }
}

export async function installPendingUpdate({
  skipConfirm = false,
}: { skipConfirm?: boolean } = {}): Promise<void> {
  const p = pendingPackage.reload();
  if (!p) return;
  if (pendingKind(p) === "macDmg" && !p.installerPath.toLowerCase().endsWith(".dmg")) {
    await env.message("仅支持 DMG 安装包，请重新下载。", "安装更新", "warning");
    await openManualDownload(p.result);
    return;
  }
  let path: string;
  try {
    const valid = await env.invoke("validate_update_installer", {
      path: p.installerPath,
      packageKind: "macDmg",
    });
    path = typeof valid === "string" ? valid : p.installerPath;
  } catch (e) {
    pendingPackage.forget();
    showFailure(p.result, downloadFailure(e));
    return;
  }
  if (!skipConfirm) {
    const ok = await env.ask(
      `下好了。关掉砚帆，安装 v${p.version}？\n\n会覆盖「应用程序」里的旧版，装好自动打开。`,
      "安装更新",
      "关闭并安装",
      "稍后",
    );
    if (!ok) return;
  }
  updateUi.showBackground("installing", p.result, {
    percent: 100,
    message: "正在退出并安装，装好自动打开…",
    installerPath: path,
  });
  try {
    await env.invoke("install_mac_update_silent", { path });
    pendingPackage.forget();
    updateUi.hideBackground();
  } catch (e) {
    showFailure(p.result, downloadFailure(e));
  }
}

/** At start-up: offers a package an earlier run downloaded, when it is still worth installing. */
export async function restorePendingUpdateOnStartup(): Promise<void> {
  const running = await env.runningVersion();
  pendingPackage.reload();
  dropOutdatedPendingPackage(running);
  const p = pendingPackage.read();
  if (!p) return;
  const kind = pendingKind(p);
  const extension = kind === "macDmg" ? ".dmg" : ".exe";
  if (!isOlderVersion(running, p.version) || !p.installerPath.toLowerCase().endsWith(extension)) {
    pendingPackage.forget();
    return;
  }
  try {
    const valid = await env.invoke("validate_update_installer", {
      path: p.installerPath,
      packageKind: kind,
    });
    const installerPath = typeof valid === "string" ? valid : p.installerPath;
    pendingPackage.save({ ...p, installerPath });
    updateUi.showBackground("ready", p.result, {
      percent: 100,
      message: `v${p.version} 已下载，可继续工作`,
      installerPath,
    });
  } catch (e) {
    env.log("[restorePendingUpdateOnStartup] 校验待装包失败", e);
    pendingPackage.forget();
  }
}

/**
 * At quit: installs a downloaded package instead (the program then ends by itself). A failed
 * install forgets the package and lets the quit go on.
 */
export async function schedulePendingUpdateInstall(): Promise<boolean> {
  const p = pendingPackage.reload();
  if (!p || pendingKind(p) !== "macDmg" || !p.installerPath.toLowerCase().endsWith(".dmg"))
    return false;
  try {
    await env.invoke("install_mac_update_silent", { path: p.installerPath });
    pendingPackage.forget();
    return true;
  } catch (e) {
    env.log("[schedulePendingUpdateInstall] macOS 静默安装失败", e);
    pendingPackage.forget();
    return false;
  }
}
