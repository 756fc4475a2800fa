// A small menu at the pointer, closed by a click elsewhere, Escape, scrolling or a choice.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export type MenuEntry = { label: string; run: () => void } | "separator";

export interface MenuAt {
  x: number;
  y: number;
  entries: MenuEntry[];
}

export function ContextMenu({ menu, onClose }: { menu: MenuAt; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: menu.x, top: menu.y });

  // Kept inside the window when opened near its right or bottom edge.
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    if (!r) return;
    setPos({
      left: Math.max(4, Math.min(menu.x, window.innerWidth - r.width - 4)),
      top: Math.max(4, Math.min(menu.y, window.innerHeight - r.height - 4)),
    });
  }, [menu]);

  useEffect(() => {
    const away = (e: Event) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", away, true);
    document.addEventListener("keydown", key, true);
    window.addEventListener("blur", onClose);
    document.addEventListener("scroll", onClose, true);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("keydown", key, true);
      window.removeEventListener("blur", onClose);
      document.removeEventListener("scroll", onClose, true);
    };
  }, [onClose]);

  return (
    <div ref={ref} className="qb-context-menu" role="menu" style={pos}>
      {menu.entries.map((e, i) =>
        e === "separator" ? (
          <div key={`sep-${i}`} className="qb-context-menu-separator" role="separator" />
        ) : (
          <button
            key={e.label}
            type="button"
            role="menuitem"
            onClick={() => {
              onClose();
              e.run();
            }}
          >
            {e.label}
          </button>
        ),
      )}
    </div>
  );
}
