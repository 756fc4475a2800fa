// What a desktop program does not offer: the browser's context menu outside text fields, and the
// keys that would open the web view's developer tools.

const NOT_TEXT_INPUTS = new Set(["button", "checkbox", "radio", "range", "file"]);

/** Whether a right click on `target` keeps the context menu (copy and paste in text fields). */
export function keepsContextMenu(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  if (el.isContentEditable) return true;
  switch (el.tagName.toUpperCase()) {
    case "TEXTAREA":
    case "SELECT":
      return true;
    case "INPUT":
      return !NOT_TEXT_INPUTS.has(((el as HTMLInputElement).type || "text").toLowerCase());
    default:
      return false;
  }
}

export function installContextMenuGuard(doc: Document): () => void {
  const onMenu = (e: Event) => {
    if (!keepsContextMenu(e.target)) e.preventDefault();
  };
  doc.addEventListener("contextmenu", onMenu);
  return () => doc.removeEventListener("contextmenu", onMenu);
}

type Keys = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

export function isDevtoolsKey(e: Keys): boolean {
  if (e.key === "F12") return true;
  // Option changes the produced character on some layouts: the physical key decides.
  const letter = /^Key[A-Z]$/.test(e.code) ? e.code.slice(3) : e.key.toUpperCase();
  if (
    (e.ctrlKey || e.metaKey) &&
    e.shiftKey &&
    (letter === "I" || letter === "J" || letter === "C")
  )
    return true;
  return e.metaKey && e.altKey && letter === "I";
}

/** Swallows the developer-tools keys before anything else in the window sees them. */
export function installDevtoolsKeyFilter(win: Window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!isDevtoolsKey(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  win.addEventListener("keydown", onKey, true);
  return () => win.removeEventListener("keydown", onKey, true);
}
