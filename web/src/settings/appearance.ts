// Appearance settings applied to the document: theme (also handed to the native window),
// density, and the interface scale with its automatic choice, keys and resize handling.
import type { AppSettings } from "./defaults";
import type { ScalePercent, SettingsAppearance, SettingsStore } from "./store";

export interface ScaleMetrics {
  dpr: number;
  screenWidth: number;
  windowWidth: number;
}

/** The automatic interface scale for a window of this size on this screen. */
export function computeAutoScale({ dpr, screenWidth, windowWidth }: ScaleMetrics): ScalePercent {
  if (dpr >= 1.75 || (dpr >= 1.4 && screenWidth < 2400)) return 100;
  if (screenWidth >= 3000 || windowWidth >= 2800) return 150;
  if (
    screenWidth >= 2200 ||
    windowWidth >= 1680 ||
    (screenWidth >= 1600 && windowWidth >= 0.92 * screenWidth)
  )
    return 125;
  return 100;
}

export function isEditableTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toUpperCase();
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = ((el as HTMLInputElement).type || "text").toLowerCase();
  return ![
    "button",
    "checkbox",
    "radio",
    "range",
    "file",
    "submit",
    "reset",
    "image",
    "color",
  ].includes(type);
}

export interface AppearanceHost {
  win: Window;
  /** The mascot window always draws at 100 %. */
  fixedScale?: ScalePercent;
  syncWindowTheme(theme: string | null): Promise<unknown>;
  /** Zooms the web view; rejects when it cannot, and the document is zoomed by style instead. */
  setZoom(factor: number): Promise<unknown>;
  warn(message: string, title: string): Promise<unknown>;
}

export const RESIZE_SETTLE_MS = 180;

export interface DocumentAppearance extends SettingsAppearance {
  /** Removes the window listeners of `bind`. */
  dispose(): void;
}

export function createDocumentAppearance(host: AppearanceHost): DocumentAppearance {
  const { win } = host;
  const doc = win.document;
  const root = doc.documentElement;
  let theme: AppSettings["appearance"]["theme"] = "dark";
  let webViewZoom = 1;
  let warned = false;
  let zoomRequest = 0;
  const unbind: (() => void)[] = [];

  const media = (q: string) => win.matchMedia?.(q);

  const paintTheme = () => {
    const dark =
      theme === "dark" ||
      (theme === "system" && media("(prefers-color-scheme: dark)")?.matches === true);
    root.classList.toggle("dark", dark);
    root.style.colorScheme = dark ? "dark" : "light";
  };

  const measure = (): ScaleMetrics => ({
    dpr: win.devicePixelRatio || 1,
    screenWidth: win.screen?.width ?? 0,
    // The web view's own zoom narrows the layout width; undo it so the choice does not feed back.
    windowWidth: win.innerWidth * webViewZoom,
  });

  const effectiveScale = (s: AppSettings): ScalePercent => {
    if (host.fixedScale) return host.fixedScale;
    const v = s.appearance.uiScale;
    return v === "auto" ? computeAutoScale(measure()) : v;
  };

  const applyScale = (s: AppSettings) => {
    const percent = effectiveScale(s);
    const factor = percent / 100;
    root.dataset.uiScale = String(percent);
    root.dataset.uiScaleMode = s.appearance.uiScale === "auto" ? "auto" : "manual";
    root.style.setProperty("--qb-ui-scale", String(factor));
    const request = ++zoomRequest;
    host.setZoom(factor).then(
      () => {
        if (request !== zoomRequest) return;
        webViewZoom = factor;
        root.style.removeProperty("zoom");
      },
      () => {
        if (request !== zoomRequest) return;
        webViewZoom = 1;
        root.style.setProperty("zoom", String(factor));
      },
    );
  };

  const applyTheme = (s: AppSettings, transition: boolean) => {
    theme = s.appearance.theme;
    const d = doc as Document & { startViewTransition?: (cb: () => void) => unknown };
    const calm = media("(prefers-reduced-motion: reduce)")?.matches === true;
    if (transition && !calm && typeof d.startViewTransition === "function")
      d.startViewTransition(paintTheme);
    else paintTheme();
    host.syncWindowTheme(theme === "system" ? null : theme).catch((e: unknown) => {
      console.warn("[syncWindowTheme] 同步窗口主题失败", e);
      // Once per window: a shell that cannot follow the theme would otherwise ask on every change.
      if (warned) return;
      warned = true;
      host.warn("主题同步失败，部分界面可能显示异常。", "砚帆").catch(() => {});
    });
  };

  const applyDensity = (s: AppSettings) => {
    root.dataset.density = s.appearance.density;
  };

  return {
    applyAll(s) {
      applyTheme(s, false);
      applyDensity(s);
      applyScale(s);
    },
    applyTheme,
    applyDensity,
    applyScale,
    effectiveScale,
    bind(store: SettingsStore) {
      const listen = <K extends string>(
        target: EventTarget | undefined,
        type: K,
        fn: (e: Event) => void,
        capture = false,
      ) => {
        target?.addEventListener?.(type, fn, capture);
        unbind.push(() => target?.removeEventListener?.(type, fn, capture));
      };
      listen(media("(prefers-color-scheme: dark)"), "change", () => {
        if (theme === "system") paintTheme();
      });

      listen(
        win,
        "keydown",
        (ev: Event) => {
          const e = ev as KeyboardEvent;
          if (!(e.metaKey || e.ctrlKey) || e.altKey || isEditableTarget(e.target)) return;
          let action: (() => Promise<void>) | null = null;
          if (e.key === "=" || e.key === "+") action = () => store.bumpUiScale(1);
          else if (e.key === "-" || e.key === "_") action = () => store.bumpUiScale(-1);
          else if (e.key === "0") action = () => store.resetUiScale();
          if (!action) return;
          e.preventDefault();
          e.stopPropagation();
          action().catch((err: unknown) => console.warn("[settings] 保存缩放失败", err));
        },
        true,
      );

      let timer: ReturnType<typeof setTimeout> | undefined;
      const onResize = () => {
        if (timer !== undefined) clearTimeout(timer);
        timer = setTimeout(() => {
          timer = undefined;
          const s = store.get();
          if (s.appearance.uiScale === "auto") applyScale(s);
        }, RESIZE_SETTLE_MS);
      };
      listen(win, "resize", onResize);
      listen(win, "orientationchange", onResize);
      unbind.push(() => clearTimeout(timer));
    },
    dispose() {
      for (const u of unbind.splice(0)) u();
    },
  };
}
