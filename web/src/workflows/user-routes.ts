// The user's own routes: copies of a built-in with their own name, subfolder and levels, kept in
// this window's local storage.
import { randomBase36 } from "../db/ids";
import { findWorkflow, type LevelId, type WorkflowDefinition } from "./definitions";

export const USER_ROUTES_KEY = "quillbox-user-routes";

export interface ToolOverrides {
  imageCompressLevel?: LevelId;
  pdfCompressLevel?: LevelId;
}

export interface UserRoute {
  id: string;
  baseWorkflowId: string;
  title: string;
  preset: { outputSubdir?: string; outputNameTemplate?: string };
  toolOverrides?: ToolOverrides;
  createdAt: number;
  updatedAt: number;
}

export interface SaveRouteInput {
  baseWorkflowId: string;
  title: string;
  outputSubdir: string;
  outputNameTemplate: string;
  toolOverrides: ToolOverrides;
}

export interface UserRoutesStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): readonly UserRoute[];
  save(input: SaveRouteInput): UserRoute;
  remove(id: string): void;
  rename(id: string, title: string): void;
}

/** The storage the store reads and writes; a throwing one is survived. */
export interface RouteStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function isUserRoute(v: unknown): v is UserRoute {
  return (
    isRecord(v) &&
    typeof v.id === "string" &&
    typeof v.baseWorkflowId === "string" &&
    typeof v.title === "string" &&
    isNumber(v.createdAt) &&
    isNumber(v.updatedAt) &&
    isRecord(v.preset)
  );
}

/** The valid routes of a stored text; anything unreadable gives none. */
export function parseUserRoutes(raw: string | null): UserRoute[] {
  if (!raw) return [];
  try {
    const list: unknown = JSON.parse(raw);
    return Array.isArray(list) ? list.filter(isUserRoute) : [];
  } catch {
    return [];
  }
}

export const newRouteId = (now = Date.now()): string => `ur_${now.toString(36)}_${randomBase36(6)}`;

const EMPTY: readonly UserRoute[] = Object.freeze([]);

function browserStorage(): RouteStorage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function createUserRoutesStore(
  storage: () => RouteStorage | undefined = browserStorage,
): UserRoutesStore {
  let routes: readonly UserRoute[] | undefined;
  const listeners = new Set<() => void>();

  const load = (): readonly UserRoute[] => {
    if (routes) return routes;
    let raw: string | null = null;
    try {
      raw = storage()?.getItem(USER_ROUTES_KEY) ?? null;
    } catch {
      raw = null;
    }
    const parsed = parseUserRoutes(raw);
    routes = parsed.length > 0 ? parsed : EMPTY;
    return routes;
  };

  const commit = (next: UserRoute[]) => {
    routes = next.length > 0 ? next : EMPTY;
    try {
      storage()?.setItem(USER_ROUTES_KEY, JSON.stringify(routes));
    } catch {
      // Full or refused storage: the routes live on in memory until the window closes.
    }
    for (const l of [...listeners]) l();
  };

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: load,
    save(input) {
      const base = findWorkflow(input.baseWorkflowId);
      const title = input.title.trim() || `${base?.title ?? ""}（我的）`;
      const preset: UserRoute["preset"] = {};
      if (input.outputSubdir.trim()) preset.outputSubdir = input.outputSubdir.trim();
      if (input.outputNameTemplate.trim())
        preset.outputNameTemplate = input.outputNameTemplate.trim();
      const now = Date.now();
      const route: UserRoute = {
        id: newRouteId(now),
        baseWorkflowId: input.baseWorkflowId,
        title,
        preset,
        createdAt: now,
        updatedAt: now,
      };
      const { imageCompressLevel, pdfCompressLevel } = input.toolOverrides;
      if (imageCompressLevel || pdfCompressLevel)
        route.toolOverrides = {
          ...(imageCompressLevel && { imageCompressLevel }),
          ...(pdfCompressLevel && { pdfCompressLevel }),
        };
      commit([route, ...load()]);
      return route;
    },
    remove(id) {
      const list = load();
      if (list.some((r) => r.id === id)) commit(list.filter((r) => r.id !== id));
    },
    rename(id, title) {
      const trimmed = title.trim();
      if (!trimmed) return;
      const list = load();
      if (!list.some((r) => r.id === id)) return;
      commit(list.map((r) => (r.id === id ? { ...r, title: trimmed, updatedAt: Date.now() } : r)));
    },
  };
}

export const userRoutesStore = createUserRoutesStore();

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const level = (v: unknown): LevelId | undefined =>
  v === "strong" || v === "standard" ? v : undefined;

/**
 * The definition a route starts: its base under the route's title, subfolder and template,
 * with its levels. Undefined when the base no longer exists.
 */
export function resolveRoute(route: UserRoute): WorkflowDefinition | undefined {
  const base = findWorkflow(route.baseWorkflowId);
  if (!base) return undefined;
  const subdir = text(route.preset.outputSubdir);
  const template = text(route.preset.outputNameTemplate);
  const resolved: WorkflowDefinition = {
    ...base,
    routeId: route.id,
    title: route.title,
    preset: {
      ...base.preset,
      ...(subdir && { outputSubdir: subdir }),
      ...(template && { outputNameTemplate: template }),
    },
  };
  const imageLevel = level(route.toolOverrides?.imageCompressLevel);
  const pdfLevel = level(route.toolOverrides?.pdfCompressLevel);
  if (imageLevel && base.imageCompress)
    resolved.imageCompress = { ...base.imageCompress, defaultLevel: imageLevel };
  if (pdfLevel) resolved.pdfCompress = { defaultLevel: pdfLevel };
  return resolved;
}

/** The routes that still resolve, each with its definition. */
export function resolvedRoutes(
  routes: readonly UserRoute[],
): { route: UserRoute; definition: WorkflowDefinition }[] {
  return routes.flatMap((route) => {
    const definition = resolveRoute(route);
    return definition ? [{ route, definition }] : [];
  });
}
