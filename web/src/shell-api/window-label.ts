// Which window this page is in. The desktop shell sets `__QB_WINDOW__` before any script runs;
// the browser shell names it in the address (`qbwindow`); a page loaded without either is "main".
export function windowLabelOf(search: string, injected: unknown): string {
  if (typeof injected === "string" && injected !== "") return injected;
  const fromQuery = new URLSearchParams(search).get("qbwindow");
  return fromQuery && /^[A-Za-z0-9_-]{1,64}$/.test(fromQuery) ? fromQuery : "main";
}
