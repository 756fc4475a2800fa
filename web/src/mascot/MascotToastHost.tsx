// The mascot's messages inside the main window, each with its figure and its one action.
import { useSyncExternalStore } from "react";

import { useSettings } from "../settings/use-settings";
import { MascotFigure } from "./MascotFigure";
import type { MascotToastStore } from "./toast-store";
import { mascotToastStore } from "./toasts";

export function MascotToastHost({ store = mascotToastStore }: { store?: MascotToastStore }) {
  const items = useSyncExternalStore(store.subscribe, store.getItems);
  const figure = useSettings().behavior.mascotStyle;
  if (items.length === 0) return null;
  return (
    <div className="qb-mascot-toasts" role="status" aria-live="polite">
      {items.map((t) => (
        <div key={t.id} className="qb-mascot-toast" data-mood={t.mood}>
          <MascotFigure figure={figure} look={t.mood} size={36} />
          <div className="qb-mascot-toast-body">
            <span>{t.message}</span>
            {t.onAction && (
              <button
                type="button"
                className="qb-mascot-action"
                onClick={() => {
                  store.dismiss(t.id);
                  t.onAction?.();
                }}
              >
                {t.actionLabel}
              </button>
            )}
          </div>
        </div>
      ))}
    </div>
  );
}
