// The search shortcut: from anywhere in the main window, back home with the search box focused.
import { useEffect, useRef } from "react";

import { matchesShortcut } from "../../settings/shortcut";
import { useSettings } from "../../settings/use-settings";

/** Raised on the window to focus and select the home search box. */
export const FOCUS_HOME_SEARCH_EVENT = "quillbox:focus-home-search";

export function requestHomeSearchFocus(): void {
  window.dispatchEvent(new Event(FOCUS_HOME_SEARCH_EVENT));
}

/**
 * The key from anywhere, and the focus event raised by the global shortcut, both go home; the home
 * page focuses its search box on entry and on the event.
 */
export function useHomeSearchShortcut(goHome: () => void): void {
  const { searchShortcut, searchShortcutKey } = useSettings().behavior;
  const goHomeRef = useRef(goHome);
  goHomeRef.current = goHome;

  useEffect(() => {
    const onFocusRequest = () => goHomeRef.current();
    window.addEventListener(FOCUS_HOME_SEARCH_EVENT, onFocusRequest);
    return () => window.removeEventListener(FOCUS_HOME_SEARCH_EVENT, onFocusRequest);
  }, []);

  useEffect(() => {
    if (!searchShortcut) return;
    const onKey = (e: KeyboardEvent) => {
      if (!matchesShortcut(e, searchShortcutKey, true)) return;
      e.preventDefault();
      requestHomeSearchFocus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [searchShortcut, searchShortcutKey]);
}
