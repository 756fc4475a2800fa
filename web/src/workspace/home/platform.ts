/** The browser's platform string ("Linux x86_64", "Win32", "MacIntel"); empty where unknown. */
export function currentPlatform(): string {
  return globalThis.navigator?.platform ?? "";
}
