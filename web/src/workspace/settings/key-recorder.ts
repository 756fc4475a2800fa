// The shortcut rows' key recorder: what a key press does while recording, and the one row that
// records at a time.
import { shortcutLabel } from "../../settings/shortcut";

export type RecorderAction =
  { kind: "keep" } | { kind: "cancel" } | { kind: "off" } | { kind: "set"; key: string };

const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "OS"]);

/** What a key press means to a recording row; `hasSwitch` rows may be switched off. */
export function recorderKeyAction(
  e: { key: string; code?: string },
  hasSwitch: boolean,
): RecorderAction {
  if (MODIFIERS.has(e.key)) return { kind: "keep" };
  if (e.key === "Escape") return { kind: "cancel" };
  if (e.key === "Backspace" || e.key === "Delete")
    return hasSwitch ? { kind: "off" } : { kind: "keep" };
  if (e.key === "\\" || e.code === "Backslash") return { kind: "set", key: "\\" };
  if (/^[a-z]$/i.test(e.key)) return { kind: "set", key: e.key.toLowerCase() };
  return { kind: "keep" };
}

export type RecorderShown = "recording" | "idle" | "off";

export function recorderTitle(shown: RecorderShown, hasSwitch: boolean): string {
  if (shown === "recording")
    return hasSwitch ? "按字母或\\ 确认；⌫ 关闭；Esc 取消" : "按字母或\\ 确认；Esc 取消";
  if (shown === "off") return "已关闭，点击重新开启";
  return hasSwitch ? "点击改绑；录入时 ⌫ 可关闭" : "点击改绑";
}

export function recorderText(shown: RecorderShown, key: string): string {
  if (shown === "recording") return "按下按键…";
  return shown === "off" ? "已关闭" : shortcutLabel(key);
}

// Only one row records: starting another stops the first.
let recording: string | null = null;
const listeners = new Set<() => void>();

export const recordingRow = {
  get: (): string | null => recording,
  set(id: string | null): void {
    if (recording === id) return;
    recording = id;
    for (const l of [...listeners]) l();
  },
  /** Clears the row only if it is still the recording one. */
  stop(id: string): void {
    if (recording === id) recordingRow.set(null);
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};
