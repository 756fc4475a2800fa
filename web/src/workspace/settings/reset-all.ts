// 恢复全部设置 and what it must re-apply beyond the stored values.

/**
 * Restores every default, then re-applies what the stored values drive outside the page: the
 * system-wide search key and the login item would otherwise keep their old state.
 */
export async function resetAllSettings(deps: {
  reset(): Promise<void>;
  syncGlobalSearchShortcut(): Promise<void>;
  setLaunchAtLogin(enabled: boolean): Promise<void>;
}): Promise<void> {
  await deps.reset();
  await Promise.all([
    deps.syncGlobalSearchShortcut().catch((e: unknown) => console.warn("[settings] 快捷键", e)),
    deps.setLaunchAtLogin(false).catch((e: unknown) => console.warn("[settings] 登录项", e)),
  ]);
}
