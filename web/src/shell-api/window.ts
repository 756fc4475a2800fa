// The program's windows as the page drives them: create, show, move, close with a veto, and the
// notices a window's own page receives (close request, focus, scale, dropped files). Positions
// and sizes are physical pixels unless a call says `logical`.
import { listen, type Unlisten } from "./index";
import { currentWindowLabel, shellCall } from "./transport";

export interface Position {
  x: number;
  y: number;
}
export interface Size {
  width: number;
  height: number;
}

export interface WindowOptions {
  /** The page with a query ("/?pet=1"), or an outside http(s) page that gets no bridge. */
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  x?: number;
  y?: number;
  resizable?: boolean;
  decorations?: boolean;
  transparent?: boolean;
  shadow?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
  visible?: boolean;
  center?: boolean;
}

export interface Monitor {
  name: string;
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
  scaleFactor: number;
  primary: boolean;
}

interface WindowState {
  outerPosition: Position;
  outerSize: Size;
  innerSize: Size;
  scaleFactor: number;
  visible: boolean;
  minimized: boolean;
  focused: boolean;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: Position }
  | { type: "over"; position: Position }
  | { type: "drop"; paths: string[]; position: Position }
  | { type: "leave" };

export interface CloseRequestedEvent {
  preventDefault(): void;
  isPreventDefault(): boolean;
}

const CLOSE_REQUESTED = "__qb:close-requested";
const FOCUS = "__qb:focus";
const SCALE = "__qb:scale-changed";
const DRAG_DROP = "__qb:drag-drop";

export class ShellWindow {
  constructor(readonly label: string) {}

  private call<T = void>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return shellCall<T>("window", op, { label: this.label, ...args });
  }
  private async state(): Promise<WindowState> {
    return this.call<WindowState>("state");
  }

  show = () => this.call("show");
  hide = () => this.call("hide");
  /** `time`: the user action's X server time that asks for it, which lets the window come up. */
  setFocus = (time?: number) => this.call("setFocus", time ? { time } : {});
  minimize = () => this.call("minimize");
  unminimize = () => this.call("unminimize");
  /** As the title bar's close button: this window's page may veto it. */
  close = () => this.call("close");
  destroy = () => this.call("destroy");
  startDragging = () => this.call("startDragging");
  setAlwaysOnTop = (value: boolean) => this.call("setAlwaysOnTop", { value });
  setSkipTaskbar = (value: boolean) => this.call("setSkipTaskbar", { value });
  /**
   * While on, clicks pass through the window to whatever lies below, except within `region` (a
   * circle in logical pixels of the window) when given.
   */
  setIgnoreCursorEvents = (value: boolean, region?: { x: number; y: number; radius: number }) =>
    this.call("setIgnoreCursorEvents", { value, region: region ?? null });
  /** The web view's zoom; rejects where the shell cannot zoom (the page then zooms itself). */
  setZoom = (value: number) => this.call("setZoom", { value });
  setPosition = (p: Position, opts: { logical?: boolean } = {}) =>
    this.call("setPosition", { x: p.x, y: p.y, logical: opts.logical ?? false });
  setSize = (s: Size, opts: { logical?: boolean } = {}) =>
    this.call("setSize", { width: s.width, height: s.height, logical: opts.logical ?? false });

  outerPosition = async () => (await this.state()).outerPosition;
  outerSize = async () => (await this.state()).outerSize;
  innerSize = async () => (await this.state()).innerSize;
  scaleFactor = async () => (await this.state()).scaleFactor;
  isVisible = async () => (await this.state()).visible;
  isMinimized = async () => (await this.state()).minimized;
  isFocused = async () => (await this.state()).focused;

  /**
   * Close requests of this window reach `handler` first; unless it calls `preventDefault` the
   * window is then destroyed. Only for the page's own window.
   */
  async onCloseRequested(
    handler: (event: CloseRequestedEvent) => void | Promise<void>,
  ): Promise<Unlisten> {
    this.ownOnly("onCloseRequested");
    const unlisten = await listen(CLOSE_REQUESTED, async () => {
      let prevented = false;
      const event = {
        preventDefault: () => void (prevented = true),
        isPreventDefault: () => prevented,
      };
      await handler(event);
      if (!prevented) await this.destroy();
    });
    await this.call("interceptClose", { value: true });
    return () => {
      unlisten();
      void this.call("interceptClose", { value: false }).catch(() => {});
    };
  }

  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
    this.ownOnly("onFocusChanged");
    return listen<{ focused: boolean }>(FOCUS, (e) => handler(e.payload.focused));
  }

  onScaleChanged(handler: (e: { scaleFactor: number; size: Size }) => void): Promise<Unlisten> {
    this.ownOnly("onScaleChanged");
    return listen<{ scaleFactor: number; size: Size }>(SCALE, (e) => handler(e.payload));
  }

  /** Files dragged onto this window, with their absolute paths. */
  onDragDropEvent(handler: (e: DragDropEvent) => void): Promise<Unlisten> {
    this.ownOnly("onDragDropEvent");
    return listen<DragDropEvent>(DRAG_DROP, (e) => handler(e.payload));
  }

  private ownOnly(what: string): void {
    if (this.label !== currentWindowLabel) {
      throw new Error(`${what}: only the page's own window (${currentWindowLabel})`);
    }
  }
}

export function getCurrentWindow(): ShellWindow {
  return new ShellWindow(currentWindowLabel);
}

export async function getAllWindows(): Promise<ShellWindow[]> {
  const labels = await shellCall<string[]>("window", "labels");
  return labels.map((l) => new ShellWindow(l));
}

/** The window of that label, or null when there is none. */
export async function getWindow(label: string): Promise<ShellWindow | null> {
  const labels = await shellCall<string[]>("window", "labels");
  return labels.includes(label) ? new ShellWindow(label) : null;
}

/** Resolves once the window exists; rejects with the shell's reason otherwise. */
export async function createWindow(label: string, options: WindowOptions): Promise<ShellWindow> {
  await shellCall("window", "create", { label, options });
  return new ShellWindow(label);
}

export function availableMonitors(): Promise<Monitor[]> {
  return shellCall<Monitor[]>("window", "monitors");
}

export async function primaryMonitor(): Promise<Monitor | null> {
  const all = await availableMonitors();
  return all.find((m) => m.primary) ?? all[0] ?? null;
}

/** The pointer on the desktop, physical pixels; rejects where the desktop does not tell. */
export function cursorPosition(): Promise<Position> {
  return shellCall<Position>("window", "cursorPosition");
}
