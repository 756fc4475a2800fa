// A shortcut row's key: a key cap, or "已关闭"; a click records the next key press.
import { type KeyboardEvent, useEffect, useId, useRef, useSyncExternalStore } from "react";

import {
  recorderKeyAction,
  recorderText,
  recorderTitle,
  recordingRow,
  type RecorderShown,
} from "./key-recorder";

export interface KeyRecorderProps {
  value: string;
  /** Present for rows with a switch; false shows "已关闭". */
  enabled?: boolean;
  onKey: (key: string) => void;
  onEnabled?: (enabled: boolean) => void;
  label: string;
}

export function KeyRecorder({ value, enabled, onKey, onEnabled, label }: KeyRecorderProps) {
  const id = useId();
  const ref = useRef<HTMLButtonElement>(null);
  const recording = useSyncExternalStore(recordingRow.subscribe, recordingRow.get) === id;
  const hasSwitch = enabled !== undefined;
  const shown: RecorderShown = recording ? "recording" : enabled === false ? "off" : "idle";

  useEffect(() => () => recordingRow.stop(id), [id]);

  const start = () => {
    if (recording) return;
    if (enabled === false) onEnabled?.(true);
    recordingRow.set(id);
    ref.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!recording) return;
    e.preventDefault();
    e.stopPropagation();
    const action = recorderKeyAction(e, hasSwitch);
    if (action.kind === "keep") return;
    recordingRow.stop(id);
    if (action.kind === "off") onEnabled?.(false);
    if (action.kind === "set") onKey(action.key);
  };

  return (
    <button
      ref={ref}
      type="button"
      className="qb-set-keycap"
      data-shown={shown}
      aria-label={label}
      title={recorderTitle(shown, hasSwitch)}
      onClick={start}
      onKeyDown={onKeyDown}
      onBlur={() => recordingRow.stop(id)}
    >
      {recorderText(shown, value)}
    </button>
  );
}
