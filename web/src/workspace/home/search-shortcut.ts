// The search shortcut: from anywhere in the main window, back home with the search box focused.
import { useEffect, useRef } from "react";

import { matchesShortcut } from "../../settings/shortcut";
import { useSettings } from "../../settings/use-settings";

/** Raised on the window to focus and select the home search box. */
export const FOCUS_HOME_SEARCH_EVENT = "quillbox:focus-home-search";

export function requestHomeSearchFocus(): void {
  window.dispatchEvent(new Event(FOCUS_HOME_SEARCH_EVENT));
}

export function useHomeSearchShortcut(goHome: () => void): void {
  const { searchShortcut, searchShortcutKey } = useSettings().behavior;
  const goHomeRef = useRef(goHome);
  goHomeRef.current = goHome;

  useEffect(() => {
    if (!searchShortcut) return;
    const onKey = (e: KeyboardEvent) => {
      if (!matchesShortcut(e, searchShortcutKey, true)) return;
      e.preventDefault();
      goHomeRef.current();
      // After the home view has rendered and listens.
      setTimeout(requestHomeSearchFocus, 0);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [searchShortcut, searchShortcutKey]);
}
