// The clean-up page's state: its files, the active one, and the marks and settings of a run;
// with the lines and checks the page derives from it.
import type { FileItem } from "../../kit/uploader/items";
import { formatSize } from "../../kit/uploader/size";
import { extension, fileName } from "../../output/paths";
import type { CleanupMode } from "./paint";
import { type Region, withFreshIds } from "./regions";

export interface CleanupParams {
  outputDir: string;
  mode: CleanupMode;
  mosaicBlock: number;
  /** File id → its marks; a file without marks has no entry. */
  regionsByFileId: Record<string, Region[]>;
}

export interface CleanupState {
  files: FileItem[];
  activeFileId: string | null;
  params: CleanupParams;
}

export type CleanupAction =
  | { type: "ADD_FILES"; files: FileItem[] }
  | { type: "REMOVE_FILE"; id: string }
  | { type: "REORDER"; ids: string[] }
  | { type: "CLEAR" }
  | { type: "SET_ACTIVE"; id: string }
  | { type: "SET_PARAMS"; patch: Partial<Omit<CleanupParams, "regionsByFileId">> }
  | { type: "SET_REGIONS"; id: string; regions: Region[] }
  | { type: "APPLY_REGIONS_TO_ALL"; id: string }
  | { type: "PROMOTE_RESULT"; id: string; path: string }
  | { type: "CLEAR_REGIONS_FOR_PATHS"; paths: string[] };

export const initialCleanupState = (): CleanupState => ({
  files: [],
  activeFileId: null,
  params: { outputDir: "", mode: "blackout", mosaicBlock: 16, regionsByFileId: {} },
});

function withRegions(state: CleanupState, map: Record<string, Region[]>): CleanupState {
  return { ...state, params: { ...state.params, regionsByFileId: map } };
}

function without(map: Record<string, Region[]>, ids: Iterable<string>): Record<string, Region[]> {
  const out = { ...map };
  for (const id of ids) delete out[id];
  return out;
}

export function cleanupReducer(state: CleanupState, action: CleanupAction): CleanupState {
  const map = state.params.regionsByFileId;
  switch (action.type) {
    case "ADD_FILES": {
      const known = new Set(state.files.map((f) => f.path));
      const fresh = action.files.filter((f) => !known.has(f.path) && known.add(f.path));
      if (fresh.length === 0) return state;
      const files = [...state.files, ...fresh];
      return { ...state, files, activeFileId: state.activeFileId ?? files[0].id };
    }
    case "REMOVE_FILE": {
      const files = state.files.filter((f) => f.id !== action.id);
      const activeFileId =
        state.activeFileId === action.id ? (files[0]?.id ?? null) : state.activeFileId;
      return { ...withRegions(state, without(map, [action.id])), files, activeFileId };
    }
    case "REORDER": {
      const byId = new Map(state.files.map((f) => [f.id, f]));
      const files = action.ids.flatMap((id) => {
        const f = byId.get(id);
        byId.delete(id);
        return f ? [f] : [];
      });
      return { ...state, files };
    }
    case "CLEAR":
      return { ...withRegions(state, {}), files: [], activeFileId: null };
    case "SET_ACTIVE":
      return { ...state, activeFileId: action.id };
    case "SET_PARAMS":
      return { ...state, params: { ...state.params, ...action.patch } };
    case "SET_REGIONS":
      return withRegions(
        state,
        action.regions.length > 0
          ? { ...map, [action.id]: action.regions }
          : without(map, [action.id]),
      );
    case "APPLY_REGIONS_TO_ALL": {
      const source = map[action.id];
      if (!source?.length || state.files.length < 2) return state;
      const next = { ...map };
      for (const f of state.files)
        if (f.id !== action.id && !next[f.id]?.length) next[f.id] = withFreshIds(source);
      return withRegions(state, next);
    }
    case "PROMOTE_RESULT": {
      if (!action.path.trim()) return state;
      const files = state.files.map((f) =>
        f.id === action.id
          ? { ...f, path: action.path, name: fileName(action.path), ext: extension(action.path) }
          : f,
      );
      return { ...withRegions(state, without(map, [action.id])), files };
    }
    case "CLEAR_REGIONS_FOR_PATHS": {
      const paths = new Set(action.paths);
      const ids = state.files.filter((f) => paths.has(f.path) && map[f.id]).map((f) => f.id);
      return ids.length === 0 ? state : withRegions(state, without(map, ids));
    }
  }
}

export const markedCount = (s: CleanupState) =>
  s.files.filter((f) => (s.params.regionsByFileId[f.id]?.length ?? 0) > 0).length;

const regionTotal = (s: CleanupState) =>
  s.files.reduce((n, f) => n + (s.params.regionsByFileId[f.id]?.length ?? 0), 0);

/** Whether `mode` can run now. */
export function canRun(s: CleanupState, mode: CleanupMode, modelReady: boolean): boolean {
  if (s.files.length === 0 || !s.params.outputDir.trim()) return false;
  if (mode !== "stripMeta" && markedCount(s) === 0) return false;
  return mode !== "aiErase" || modelReady;
}

/** "只清痕迹" shows while no marking mode could run. */
export const showStripOnly = (s: CleanupState) =>
  !(s.files.length > 0 && s.params.outputDir.trim() && markedCount(s) > 0);

/** Whether "套到全部" shows for the active file. */
export function canApplyToAll(s: CleanupState): boolean {
  const active = s.activeFileId;
  if (!active || s.files.length < 2 || !s.params.regionsByFileId[active]?.length) return false;
  return s.files.some((f) => f.id !== active && !s.params.regionsByFileId[f.id]?.length);
}

/** The note after "套到全部", from the counts before it. */
export function applyToAllNote(markedBefore: number, fileCount: number): string {
  const e = Math.max(0, markedBefore - 1);
  const k = Math.max(0, fileCount - 1 - e);
  return e > 0
    ? `已按当前标记套到 ${k} 张还没标的。另有 ${e} 张本来就有，没动它们。`
    : `已按你调好的标记套到其余 ${k} 张。`;
}

/** The inspector's status line. */
export function statusLine(s: CleanupState): string {
  const n = (s.activeFileId && s.params.regionsByFileId[s.activeFileId]?.length) || 0;
  const m = markedCount(s);
  if (n === 0) return m === 0 ? "在图上抹一笔，再点抹掉" : `这张还没标 · 另有 ${m} 张已标`;
  if (s.files.length <= 1) return n > 1 ? `已标 ${n} 处 · 点抹掉一次清完` : `已标 ${n} 处`;
  return n > 1 ? `这张 ${n} 处 · 点抹掉一次清完 · ${m} 张已标` : `这张 ${n} 处 · ${m} 张已标`;
}

/** The footer line while no finished task is shown. */
export function footerLine(s: CleanupState, modelReady: boolean): string {
  const n = s.files.length;
  if (n === 0) return "还没图呢";
  const size = formatSize(s.files.reduce((t, f) => t + (f.size || 0), 0));
  const m = markedCount(s);
  const r = regionTotal(s);
  let line = `共 ${n} 张 · ${size}`;
  if (m === 0) return `${line} · 先涂抹或框住要处理的地方`;
  if (n === 1) line += ` · 标了 ${r} 处，选一种处理`;
  else if (m === n) line += ` · ${n} 张都标好了（共 ${r} 处）`;
  else line += ` · ${m}/${n} 张已标（共 ${r} 处）`;
  return modelReady ? line : `${line} · 抹掉需先装模型`;
}

/** The run's inputs and their marks by path, in list order; none when nothing can be treated. */
export function runInputs(s: CleanupState, mode: CleanupMode) {
  const regionsByPath: Record<string, Omit<Region, never>[]> = {};
  if (mode === "stripMeta") return { inputs: s.files.map((f) => f.path), regionsByPath };
  const inputs: string[] = [];
  for (const f of s.files) {
    const regions = s.params.regionsByFileId[f.id];
    if (!regions?.length) continue;
    inputs.push(f.path);
    regionsByPath[f.path] = regions;
  }
  return { inputs, regionsByPath };
}
