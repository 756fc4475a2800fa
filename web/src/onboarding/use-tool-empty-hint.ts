// A tool page's one-time empty hint, held while the page shows that tool.
import { useEffect, useState } from "react";

import { emptyHint, type HintStore, hintStore } from "./hints";

const read = (id: string | undefined, store: HintStore) =>
  id ? emptyHint(id, {}, store) : undefined;

export function useToolEmptyHint(
  toolId: string | undefined,
  { markNow = false }: { markNow?: boolean } = {},
  store: HintStore = hintStore,
): string | undefined {
  const [held, setHeld] = useState(() => ({ toolId, text: read(toolId, store) }));
  let current = held;
  if (held.toolId !== toolId) {
    current = { toolId, text: read(toolId, store) };
    setHeld(current);
  }
  const text = current.text;

  // The text stays once read: marking it seen must not take it off the page showing it.
  useEffect(() => {
    if (!toolId || !text) return;
    if (markNow) store.markSeen(toolId);
    return () => store.markSeen(toolId);
  }, [toolId, text, markNow, store]);

  // A reset while the page is open brings the hint back.
  useEffect(
    () =>
      store.subscribe(() => {
        if (!toolId || store.hasSeen(toolId)) return;
        setHeld((h) => (h.toolId === toolId && h.text ? h : { toolId, text: read(toolId, store) }));
      }),
    [toolId, store],
  );

  return text;
}
